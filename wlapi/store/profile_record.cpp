/*
 * Builds the registry path and value name of a profile number and copies texts into fixed 256-byte
 * fields.
 */
#include "wlapi/store/profile_record.h"

#include <cstdio>
#include <cstring>

namespace wlstore {

std::string ProfileKeyPath(std::uint32_t n) {
    return std::string(kProfileRoot) + "\\" + DirectoryValueName(n);
}

std::string DirectoryValueName(std::uint32_t n) {
    char name[32];
    // %02u pads to at least two digits: 7 gives Config07, and 100 gives Config100.
    std::snprintf(name, sizeof name, "Config%02u", static_cast<unsigned>(n));
    return name;
}

void CopyText(TextField& field, const char* text) {
    std::size_t n = text != nullptr ? ::strnlen(text, kTextFieldSize - 1) : 0;
    std::memcpy(field, text, n);
    // Zeroes every byte after the text, so even a 255-character text ends with a NUL in byte 255.
    std::memset(field + n, 0, kTextFieldSize - n);
}

std::size_t TextLength(const TextField& field) {
    return ::strnlen(field, kTextFieldSize);
}

}  // namespace wlstore
