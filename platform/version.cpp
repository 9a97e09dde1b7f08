/*
 * GetVersionEx fills an OSVERSIONINFO from the emulated machine's registry. ReadNt tries the NT
 * CurrentVersion key first, and Read9x runs only when that fails. Each reads string values through
 * ReadString and splits them with ParseDotted. The result is built in a local record and copied to
 * the caller only on success, so a failed call leaves *info as it was. GetComputerName reads one
 * string value the same way, cuts it to MAX_COMPUTERNAME_LENGTH and copies it with its NUL.
 */
#include "platform/version.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace {

using namespace win;

// A string value of key, without its terminating NULs; nullopt when it is
// missing, not a string, or cannot be read.
std::optional<std::string> ReadString(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the byte size.
    if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::vector<BYTE> data(size);
    // A value of size 0 skips the second read and yields an empty string.
    if (size != 0 && RegQueryValueEx(key, name, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second query rewrites size with the bytes actually returned, so the text is built from
    // that count rather than the first estimate.
    std::string text(data.begin(), data.begin() + size);
    // Cutting at the first NUL drops the terminator and anything after an embedded NUL.
    auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Parses "a.b[.c]" of decimal numbers; fields missing at the end are 0.
bool ParseDotted(std::string_view text, std::vector<DWORD>* fields, std::size_t required) {
    while (!text.empty()) {
        DWORD v = 0;
        // from_chars into a DWORD rejects signs and values above 0xFFFFFFFF, so a bad field fails
        // the whole parse. Fields are appended to whatever *fields already holds.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end == text.data()) return false;
        fields->push_back(v);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty()) break;
        if (text.front() != '.') return false;
        text.remove_prefix(1);
        // A trailing dot such as "5.1." is refused, and so is an empty text when required is above
        // 0. "4.10.1998" gives {4, 10, 1998}.
        if (text.empty()) return false;
    }
    return fields->size() >= required;
}

void CopyCsd(const std::string& text, OSVERSIONINFO* info) {
    // At most 127 characters are copied, leaving room for the NUL that is always written.
    std::size_t n = std::min(text.size(), sizeof info->szCSDVersion - 1);
    std::memcpy(info->szCSDVersion, text.data(), n);
    info->szCSDVersion[n] = '\0';
}

bool ReadNt(OSVERSIONINFO* info) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    auto version = ReadString(key, "CurrentVersion");
    auto build = ReadString(key, "CurrentBuildNumber");
    auto csd = ReadString(key, "CSDVersion");
    RegCloseKey(key);
    std::vector<DWORD> v;
    std::vector<DWORD> b;
    // Exactly two version fields are accepted, so "5.1" passes and "5.1.2600" fails. The build
    // must be a single number. A missing CSDVersion becomes an empty string.
    if (!version || !ParseDotted(*version, &v, 2) || v.size() != 2) return false;
    if (!build || !ParseDotted(*build, &b, 1) || b.size() != 1) return false;
    info->dwMajorVersion = v[0];
    info->dwMinorVersion = v[1];
    info->dwBuildNumber = b[0];
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    CopyCsd(csd.value_or(""), info);
    return true;
}

bool Read9x(OSVERSIONINFO* info) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                     KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    auto version = ReadString(key, "VersionNumber");
    auto sub = ReadString(key, "SubVersionNumber");
    RegCloseKey(key);
    std::vector<DWORD> v;
    if (!version || !ParseDotted(*version, &v, 3) || v.size() != 3) return false;
    // The limits keep each field inside its part of the packed build number.
    if (v[0] > 0xFF || v[1] > 0xFF || v[2] > 0xFFFF) return false;
    info->dwMajorVersion = v[0];
    info->dwMinorVersion = v[1];
    // For example, "4.10.1998" packs to 0x040A07CE: 4 in the top byte, 10 in the next byte and
    // 1998 (0x7CE) in the low word.
    info->dwBuildNumber = (v[0] << 24) | (v[1] << 16) | v[2];
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    CopyCsd(sub.value_or(""), info);
    return true;
}

}  // namespace

namespace win {

BOOL GetVersionEx(OSVERSIONINFO* info) {
    // The size must equal 148 exactly; a larger record is refused as well.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFO result{};
    result.dwOSVersionInfoSize = sizeof result;
    // Read9x is consulted only when the NT key cannot be opened or parsed.
    if (!ReadNt(&result) && !Read9x(&result)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    *info = result;
    return TRUE;
}

BOOL GetComputerName(char* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY key = nullptr;
    LONG e = RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                          KEY_QUERY_VALUE, &key);
    std::optional<std::string> name;
    if (e == ERROR_SUCCESS) {
        name = ReadString(key, "ComputerName");
        RegCloseKey(key);
    }
    if (!name || name->empty()) {
        // When the key cannot be opened, its RegOpenKeyEx error is reported. A missing or empty
        // value reports ERROR_FILE_NOT_FOUND.
        SetLastError(e == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : static_cast<DWORD>(e));
        return FALSE;
    }
    if (name->size() > MAX_COMPUTERNAME_LENGTH) name->resize(MAX_COMPUTERNAME_LENGTH);
    // The capacity must include the NUL. For example, an 11-character name with *size 11 fails and
    // sets *size to 12.
    if (*size < name->size() + 1) {
        *size = static_cast<DWORD>(name->size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name->c_str(), name->size() + 1);
    *size = static_cast<DWORD>(name->size());
    return TRUE;
}

}  // namespace win
