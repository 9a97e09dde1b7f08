// The registry value functions every part of the suite uses.
#include <cstring>
#include <limits>

#include "driverlink/adapters.h"

namespace {

// Matches the 259-byte buffer that callers of RegistryReadString must supply.
constexpr win::DWORD kStringCapacity = 259;
// A numeric read accepts up to 32 bytes, which leaves room for a REG_SZ decimal text.
constexpr win::DWORD kDwordCapacity = 32;

/// Decimal conversion of a string value: leading blanks, an optional sign,
/// digits up to the first other character. Saturates instead of overflowing.
std::int32_t DecimalValue(const char* text) {
    // "  -42" gives -42, "12ab" gives 12, and "0x10" gives 0 because conversion stops at 'x'. Text
    // with no digits gives 0.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
           *text == '\f')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Stops once the value passes INT32_MAX + 1, so the 64-bit accumulator never overflows.
        // One past the maximum is still allowed so that "-2147483648" converts exactly;
        // "99999999999" saturates to INT32_MAX.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

int RegistryReadString(win::HKEY root, const char* path, const char* name, char* buffer) {
    if (buffer == nullptr) return 0;
    win::HKEY key = nullptr;
    // On any failure the caller's buffer is left untouched.
    if (win::RegOpenKeyEx(root, path, win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS) return 0;
    char data[kStringCapacity];
    win::DWORD size = sizeof(data);
    const win::LONG status =
        win::RegQueryValueEx(key, name, nullptr, reinterpret_cast<win::BYTE*>(data), &size);
    win::RegCloseKey(key);
    // A value too large for the local copy fails the query itself; the size test guards the copy
    // below.
    if (status != win::ERROR_SUCCESS || size > sizeof(data)) return 0;
    // Callers use the buffer as a text: a value that fills all 259 bytes
    // without a terminator does not fit and reads as missing.
    if (size == sizeof(data) && std::memchr(data, '\0', size) == nullptr) return 0;
    // Appends a terminator to a short value. For example, a 5-byte value "abcd" plus its NUL gets
    // a sixth NUL, and 6 bytes are copied. A full 259-byte value that already holds a NUL is
    // copied as is.
    if (size < sizeof(data)) data[size] = '\0';
    std::memcpy(buffer, data, size < sizeof(data) ? size + 1 : size);
    return 1;
}

int RegistryReadDword(win::HKEY root, const char* path, const char* name, std::uint32_t* result) {
    if (result == nullptr) return 0;
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(root, path, win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS) return 0;
    // One byte more than the value may take, so a string value always ends.
    win::BYTE data[kDwordCapacity + 1] = {};
    // Capacity is passed as 32 while the buffer has 33 bytes, so the zeroed last byte terminates
    // any text.
    win::DWORD size = kDwordCapacity;
    win::DWORD type = win::REG_NONE;
    const win::LONG status = win::RegQueryValueEx(key, name, &type, data, &size);
    win::RegCloseKey(key);
    if (status != win::ERROR_SUCCESS || size > kDwordCapacity) return 0;
    if (type == win::REG_SZ) {
        *result = static_cast<std::uint32_t>(DecimalValue(reinterpret_cast<const char*>(data)));
    } else {
        // A value shorter than four bytes keeps zero high bytes from the zeroed buffer. For
        // example, the 2-byte binary value 34 12 reads as 0x1234.
        std::uint32_t value = 0;
        std::memcpy(&value, data, sizeof(value));
        *result = value;
    }
    return 1;
}

int RegistryWriteString(win::HKEY root, const char* path, const char* name, const char* text) {
    if (text == nullptr) return 0;
    win::HKEY key = nullptr;
    // RegCreateKeyEx creates any missing part of path, so writes succeed on a fresh tree.
    if (win::RegCreateKeyEx(root, path, win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS) return 0;
    const win::LONG status = win::RegSetValueEx(key, name, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text),
                                                static_cast<win::DWORD>(std::strlen(text) + 1));
    win::RegCloseKey(key);
    return status == win::ERROR_SUCCESS ? 1 : 0;
}

int RegistryWriteDword(win::HKEY root, const char* path, const char* name, std::uint32_t value) {
    win::HKEY key = nullptr;
    if (win::RegCreateKeyEx(root, path, win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS) return 0;
    const win::LONG status =
        win::RegSetValueEx(key, name, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value), sizeof(value));
    win::RegCloseKey(key);
    return status == win::ERROR_SUCCESS ? 1 : 0;
}

// The key is opened with RegCreateKeyEx, so a missing path is created before the delete is tried.
// An open failure is stored as the thread's last error.
int RegistryDeleteValue(win::HKEY root, const char* path, const char* name) {
    win::HKEY key = nullptr;
    const win::LONG opened = win::RegCreateKeyEx(root, path, win::KEY_ALL_ACCESS, &key);
    if (opened != win::ERROR_SUCCESS) {
        win::SetLastError(static_cast<win::DWORD>(opened));
        return 0;
    }
    const win::LONG status = win::RegDeleteValue(key, name);
    win::RegCloseKey(key);
    return status == win::ERROR_SUCCESS ? 1 : 0;
}

win::LONG RegistryDeleteTree(win::HKEY root, const char* path) {
    if (path == nullptr || *path == '\0') return win::ERROR_BADKEY;
    win::HKEY key = nullptr;
    win::LONG status = win::RegOpenKeyEx(root, path, win::KEY_ALL_ACCESS, &key);
    if (status != win::ERROR_SUCCESS) return status;
    // Deletes depth first. Index 0 is enumerated each time because deleting a subkey shifts the
    // remaining ones down. When none are left, path itself is deleted through root.
    for (;;) {
        char name[261];
        win::DWORD length = sizeof(name);
        status = win::RegEnumKeyEx(key, 0, name, &length);
        if (status == win::ERROR_NO_MORE_ITEMS) {
            status = win::RegDeleteKey(root, path);
            break;
        }
        if (status != win::ERROR_SUCCESS) break;
        // Recurses relative to the open key. The first failure stops the walk and is returned,
        // which can leave the tree partly deleted.
        status = RegistryDeleteTree(key, name);
        if (status != win::ERROR_SUCCESS) break;
    }
    win::RegCloseKey(key);
    return status;
}
