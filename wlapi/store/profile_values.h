// Reading and writing the rows of ProfileValueTable, the number and text
// encodings of the store, and ProfileDefaultsSet.
//
// Registry values are outside input: any type, any length, missing, or
// written by another program. Readers never write past a field and replace
// what they cannot use by the row's default.
#pragma once

#include <cstdint>

#include "wlapi/store/profile_record.h"
#include "wlapi/store/profile_table.h"

namespace wlstore {

/// Where the rows of one read or write go (paths below HKEY_LOCAL_MACHINE).
/// An empty or null adapterKey means no adapter is installed: the rows that
/// belong to it are neither read nor written.
struct ProfileLocation {
    const char* profileKey;  ///< the profile's key, ProfileKeyPath(n)
    const char* adapterKey;  ///< the adapter parameter key, or null
};

/// Reads a number value: REG_SZ converts like atol (leading decimal digits),
/// any other type gives its first four bytes (zero-extended when shorter).
/// False when missing, unreadable or longer than 32 bytes.
bool ReadNumberValue(const char* path, const char* name, std::uint32_t* value);

/// Reads a text value (any type, taken as bytes) into field. False, with the
/// field emptied, when missing, unreadable, or when the value does not fit
/// in 256 bytes with its terminating NUL.
bool ReadTextValue(const char* path, const char* name, TextField& field);

/// True for the OS kinds whose numbers are stored as REG_DWORD (the NT
/// family); the others (9x, unknown) store decimal text.
bool NumbersAsDword(std::uint32_t osKind);

/// Writes a number as REG_DWORD or as "%lu" text by osKind; false on failure.
bool WriteNumberValue(const char* path, const char* name, std::uint32_t value,
                      std::uint32_t osKind);
/// Writes a REG_SZ text with its NUL; false on failure.
bool WriteTextValue(const char* path, const char* name, const char* text);

/// For each row whose read scope meets mask, in table order: reads the value
/// from the profile key (profile scope) or the adapter key into record.
/// Missing text: empty, then the row's default text when it has one. Missing
/// or out-of-range number: the row's default.
void ProfileValuesRead(recVeloranInfo& record, std::uint32_t mask, const ProfileValueTable& table,
                       const ProfileLocation& where);

/// For each row whose write scope meets mask, in table order: writes the
/// record's value to the profile key (profile scope, mask not
/// VALUE_SCOPE_ALL_APPLY) or else the adapter key. NetworkAddress is skipped
/// while SoftexPcmcia is set; IoBaseAddress and InterruptNumber are written
/// (as REG_DWORD) only when SoftexPcmcia is 0 and osKind is OS_WINNT; other
/// numbers follow NumbersAsDword. Failed writes are ignored. The caller
/// decides the transaction (platform::RegistryBatch).
void ProfileValuesWrite(const recVeloranInfo& record, std::uint32_t mask,
                        const ProfileValueTable& table, const ProfileLocation& where,
                        std::uint32_t osKind);

/// Sets the profile fields and DriverEnable to the table's defaults:
/// SystemScale, MicroWaveRobustness, RTSThreshold, PMEnabled, CreateIBSS,
/// APMode, PortType, OwnChannel, NetworkAddress, NetworkType, szConfigName,
/// szOwnSSID, szDesiredSSID, szEncryption, TCPIPBehavior, DriverEnable. The
/// other fields keep their values.
void ProfileDefaultsSet(recVeloranInfo& record, const ProfileValueTable& table);

}  // namespace wlstore
