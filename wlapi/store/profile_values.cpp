/*
 * Moves profile record fields to and from registry values under HKEY_LOCAL_MACHINE, one table row
 * at a time. QueryValue is the single read path: it bounds each value by a buffer and zero-fills
 * on any failure. ReadNumberValue and ReadTextValue turn those bytes into a number or a terminated
 * text. ProfileValuesRead picks a key per row and falls back to row defaults. ProfileValuesWrite
 * picks a key and an encoding per row and OS kind. ProfileDefaultsSet resets fields from the table
 * without touching the registry.
 */
#include "wlapi/store/profile_values.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "platform/registry.h"

namespace wlstore {

namespace {

// A number value is read into 32 bytes: a decimal text of more than 31
// characters does not fit and reads as missing.
constexpr win::DWORD kNumberBufferSize = 32;

bool HasKey(const char* path) {
    // A null or empty path counts as no key, so the value reads as missing.
    return path != nullptr && path[0] != '\0';
}

// Reads a value of at most capacity bytes into data (zero-filled first).
bool QueryValue(const char* path, const char* name, win::DWORD* type, win::BYTE* data,
                win::DWORD capacity, win::DWORD* size) {
    // Zero-filling before any early return means a failed read never leaves stale bytes in data.
    std::memset(data, 0, capacity);
    if (!HasKey(path)) return false;
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path, win::KEY_QUERY_VALUE, &key) !=
        win::ERROR_SUCCESS) {
        return false;
    }
    *size = capacity;
    const win::LONG status = win::RegQueryValueEx(key, name, type, data, size);
    win::RegCloseKey(key);
    // A failed query, or a reported size larger than capacity, counts as missing and leaves data
    // zeroed.
    if (status != win::ERROR_SUCCESS || *size > capacity) {
        std::memset(data, 0, capacity);
        return false;
    }
    return true;
}

// Leading blanks, an optional sign and decimal digits, as atol takes them,
// within at most n bytes; a 32-bit long saturates.
std::uint32_t DecimalValue(const char* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // Clamping at 2^31 stops long digit strings from overflowing int64, and that one step past
    // INT32_MAX lets "-2147483648" reach INT32_MIN. "99999999999" clamps to 2147483648, which
    // later becomes 2147483647.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    // Negative values wrap: "-1" gives 0xFFFFFFFF, which is above every row maximum in the table,
    // so it reads as the row's default.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

bool ReadNumberValue(const char* path, const char* name, std::uint32_t* value) {
    win::BYTE data[kNumberBufferSize];
    win::DWORD type = win::REG_NONE;
    win::DWORD size = 0;
    if (!QueryValue(path, name, &type, data, sizeof data, &size)) return false;
    if (type == win::REG_SZ) {
        *value = DecimalValue(reinterpret_cast<const char*>(data), size);
    } else {
        std::memcpy(value, data, sizeof *value);  // zero-filled past a shorter value
    }
    return true;
}

bool ReadTextValue(const char* path, const char* name, TextField& field) {
    win::DWORD type = win::REG_NONE;
    win::DWORD size = 0;
    if (!QueryValue(path, name, &type, reinterpret_cast<win::BYTE*>(field), kTextFieldSize,
                    &size)) {
        return false;
    }
    // The text needs its terminating NUL inside the field.
    if (size == kTextFieldSize && std::memchr(field, 0, kTextFieldSize) == nullptr) {
        std::memset(field, 0, kTextFieldSize);
        return false;
    }
    return true;
}

bool NumbersAsDword(std::uint32_t osKind) {
    // Any osKind with none of bits 0x3C set, 0 included, is written as decimal text.
    return (osKind & 0x3C) != 0;
}

bool WriteNumberValue(const char* path, const char* name, std::uint32_t value,
                      std::uint32_t osKind) {
    if (NumbersAsDword(osKind)) {
        return RegistryWriteDword(win::HKEY_LOCAL_MACHINE, path, name, value) != 0;
    }
    char text[kNumberBufferSize];
    // For example, 2347 is written as the text "2347", which ReadNumberValue parses back through
    // DecimalValue.
    std::snprintf(text, sizeof text, "%" PRIu32, value);
    return RegistryWriteString(win::HKEY_LOCAL_MACHINE, path, name, text) != 0;
}

bool WriteTextValue(const char* path, const char* name, const char* text) {
    return RegistryWriteString(win::HKEY_LOCAL_MACHINE, path, name, text) != 0;
}

void ProfileValuesRead(recVeloranInfo& record, std::uint32_t mask, const ProfileValueTable& table,
                       const ProfileLocation& where) {
    for (const ProfileValueRow& row : table) {
        if ((row.readScope & mask) == 0) continue;
        const char* key =
            row.readScope == VALUE_SCOPE_PROFILE ? where.profileKey : where.adapterKey;
        // Profile rows are read even without a profile key, so they get their defaults. Adapter
        // rows are skipped without an adapter key, so their fields keep their earlier values.
        if (row.readScope != VALUE_SCOPE_PROFILE && !HasKey(key)) continue;
        if (row.type == kRowText) {
            TextField& field = record.*row.text;
            ReadTextValue(key, row.name, field);
            // An empty stored text counts as missing: ConfigName read empty becomes Default with
            // the applet table.
            if (field[0] == '\0' && row.defaultText != nullptr) CopyText(field, row.defaultText);
        } else {
            std::uint32_t value = 0;
            // For example, RTSThreshold stored as 5000 is above 2347, so the field gets 2347.
            if (!ReadNumberValue(key, row.name, &value) ||
                (row.hasRange && (value < row.minimum || value > row.maximum))) {
                value = row.defaultNumber;
            }
            record.*row.number = value;
        }
    }
}

void ProfileValuesWrite(const recVeloranInfo& record, std::uint32_t mask,
                        const ProfileValueTable& table, const ProfileLocation& where,
                        std::uint32_t osKind) {
    for (const ProfileValueRow& row : table) {
        if ((row.writeScope & mask) == 0) continue;
        // With VALUE_SCOPE_ALL_APPLY, every row, profile scope included, goes to the adapter key.
        // Any other mask sends profile rows to the profile key. Rows with write scope N never pass
        // the mask test.
        const char* key = row.writeScope == VALUE_SCOPE_PROFILE && mask != VALUE_SCOPE_ALL_APPLY
                              ? where.profileKey
                              : where.adapterKey;
        // A row whose chosen key is null or empty is not written.
        if (!HasKey(key)) continue;
        if (row.type == kRowText) {
            if (record.SoftexPcmcia != 0 && std::strcmp(row.name, "NetworkAddress") == 0) continue;
            const TextField& field = record.*row.text;
            char text[kTextFieldSize];
            std::memcpy(text, field, kTextFieldSize);
            // A field whose 256 bytes hold no NUL is written cut to 255 characters.
            text[kTextFieldSize - 1] = '\0';
            WriteTextValue(key, row.name, text);
        } else if (std::strcmp(row.name, "IoBaseAddress") == 0 ||
                   std::strcmp(row.name, "InterruptNumber") == 0) {
            // These two are always written as REG_DWORD whatever NumbersAsDword says, and are
            // skipped otherwise.
            if (record.SoftexPcmcia == 0 && osKind == OS_WINNT) {
                RegistryWriteDword(win::HKEY_LOCAL_MACHINE, key, row.name, record.*row.number);
            }
        } else {
            WriteNumberValue(key, row.name, record.*row.number, osKind);
        }
    }
}

void ProfileDefaultsSet(recVeloranInfo& record, const ProfileValueTable& table) {
    for (const ProfileValueRow& row : table) {
        const bool profileField = row.readScope == VALUE_SCOPE_PROFILE;
        // The test uses the read scope, so OwnName and the adapter rows keep their values. The one
        // exception is DriverEnable, which is reset to 1.
        if (!profileField && std::strcmp(row.name, "DriverEnable") != 0) continue;
        if (row.type == kRowText) {
            // A row without default text becomes empty, so the library table clears szConfigName.
            CopyText(record.*row.text, row.defaultText != nullptr ? row.defaultText : "");
        } else {
            record.*row.number = row.defaultNumber;
        }
    }
}

}  // namespace wlstore
