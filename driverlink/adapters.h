// Adapter discovery in the registry and the registry value functions every
// part of the suite uses. All paths are relative to HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/registry.h"

/// The three-letter vendor code inside driver, service and file names.
inline constexpr char kVendorCode[] = "SKV";

/// Plug and Play identifiers of the supported adapters, null-terminated.
extern const char* const DeviceIdList[];

enum BusKind : int { BUS_PCCARD = 0, BUS_USB = 1, BUS_PCI = 2 };

/// Called once per adapter found with its settings key (the adapter parameter
/// key), its description and its bus kind.
using AdapterCallback = std::function<void(const char* settingsKey, const char* description, int busKind)>;

/// Reports every installed adapter of the identifiers in idList; returns how
/// many were reported. vendorCode is used on NT 4 only.
int EnumAdapters(const AdapterCallback& callback, const char* const* idList, const char* vendorCode);

/// 1 when a settings key was found for the first installed instance of id
/// (the driver key path is set), else 0.
int FindDriverKey(const char* id);
/// The process-wide driver key path (128 bytes) FindDriverKey set.
const char* DriverKeyPath();

/// 1 when FindDriverKey succeeds and "VendorDescription" reads from the
/// driver key path (on NT 4 trying instance digits 1 to 9).
int AdapterInstalled(const char* id);
/// 1 at the first identifier of idList that AdapterInstalled accepts.
int AnyAdapterInstalled(const char* const* idList);
/// Number of adapter instance keys present.
int CountInstalledAdapters(const char* const* idList);

/// Registry value functions: 1 on success, 0 on failure.
/// buffer must hold at least 259 bytes; any value type is read as bytes.
int RegistryReadString(win::HKEY root, const char* path, const char* name, char* buffer);
/// REG_SZ converts as a decimal number, any other type gives its first four bytes.
int RegistryReadDword(win::HKEY root, const char* path, const char* name, std::uint32_t* result);
int RegistryWriteString(win::HKEY root, const char* path, const char* name, const char* text);
int RegistryWriteDword(win::HKEY root, const char* path, const char* name, std::uint32_t value);
int RegistryDeleteValue(win::HKEY root, const char* path, const char* name);
/// Deletes path and everything below it; 0 on success or the registry status
/// (ERROR_BADKEY for an empty or null path).
win::LONG RegistryDeleteTree(win::HKEY root, const char* path);
