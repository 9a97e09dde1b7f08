// HKEY_LOCAL_MACHINE of the emulated machine, with Win32 semantics: key and
// value names are case-insensitive and case-preserving, values keep their
// type and raw bytes, results are Win32 error numbers. The store is shared
// by every process using the machine; every call is atomic and durable.
#pragma once

#include <string>

#include "platform/win32.h"

namespace win {

struct RegKeyObject;
/// An open registry key. HKEY_LOCAL_MACHINE is predefined and never closed.
using HKEY = RegKeyObject*;
extern const HKEY HKEY_LOCAL_MACHINE;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Win32 limits: key names 255 characters, value names 16383, value data 1 MB.
inline constexpr DWORD MAX_KEY_NAME = 255;
inline constexpr DWORD MAX_VALUE_NAME = 16383;
inline constexpr DWORD MAX_VALUE_DATA = 1024 * 1024;

/// Opens subKey (backslash-separated path, may be empty or null for root
/// itself) below root. ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD access, HKEY* result);
/// Opens subKey, creating it and every missing parent. *disposition (may be
/// null) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD access, HKEY* result,
                    DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

/// Reads a value (null or empty name: the default value). data may be null to
/// learn the size. *cbData in: capacity, out: the value's size. A capacity too
/// small gives ERROR_MORE_DATA with the needed size in *cbData.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* cbData);
/// Writes a value of any type with exactly cbData bytes. REG_DWORD needs 4.
LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY key, const char* name);
/// Deletes subKey of key; ERROR_ACCESS_DENIED when it has subkeys.
LONG RegDeleteKey(HKEY key, const char* subKey);

/// Name of the subkey at index (in name order, case-insensitive);
/// ERROR_NO_MORE_ITEMS past the end. *cchName in: capacity in characters
/// including the NUL, out: length without it; too small: ERROR_MORE_DATA.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName);
/// Name, type and data of the value at index (in name order); data and its
/// size may be null.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data,
                  DWORD* cbData);
/// Counts and maximum lengths of a key's subkeys and values; any pointer may be null.
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values,
                     DWORD* maxValueNameLen, DWORD* maxValueLen);

}  // namespace win

namespace platform {

/// Makes every registry write of this thread until the scope ends one
/// transaction: other processes see all of them or none, and a crash inside
/// leaves the store as it was before. Scopes nest; the outermost commits when
/// it ends (or on Commit()), unless Abandon() was called, which rolls back;
/// writes after Abandon() fail until the outermost scope ends. Registry
/// calls of other threads of the process wait until the batch ends.
class RegistryBatch {
  public:
    RegistryBatch();
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;
    /// Commits now (outermost scope only); returns a Win32 error number.
    win::LONG Commit();
    /// Rolls the whole outermost transaction back.
    void Abandon();

  private:
    bool done_ = false;
};

/// Lets the registry reads of this thread until the scope ends share one
/// consistent view of the store, taking the store's locks once instead of
/// once per read. Writes are not affected: a write, a RegistryBatch or a
/// registry call of another thread ends the shared view, and the reads after
/// it see the store as it is then. Scopes nest; no other thread waits for
/// one.
class RegistrySnapshot {
  public:
    RegistrySnapshot();
    ~RegistrySnapshot();
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;
};

/// Test and administration hook: writes below keyPath (the key and its
/// subtree) fail with ERROR_ACCESS_DENIED for every process using the
/// machine, root included, until allowed again.
win::LONG DenyRegistryWrites(const std::string& keyPath, bool deny);

/// A one-line description of why the registry store cannot be used (corrupt
/// or unreadable database), or empty when it is fine.
std::string RegistryHealth();

}  // namespace platform
