// REGEDIT4 `.reg` text: parsing it into key and value operations, and
// writing a registry subtree as such text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace regfile {

/// One value line: set name (empty: the default value "@") to type and data,
/// or remove it ("name"=-).
struct Value {
    std::string name;
    bool remove = false;
    win::DWORD type = 1;
    std::vector<std::uint8_t> data;
    int line = 0;
};

/// One key section: path below HKEY_LOCAL_MACHINE ("" is the root itself);
/// remove: a "[-KEY]" section deleting the key and its subtree.
struct Key {
    std::string path;
    bool remove = false;
    std::vector<Value> values;
    int line = 0;
};

struct ParseError {
    int line = 0;
    std::string message;
};

/// Parses the whole text. On any error nothing is returned but the error
/// with its (1-based) line number.
bool Parse(std::string_view text, std::vector<Key>* keys, ParseError* error);

/// Writes keys as REGEDIT4 text. Fails (with the reason) when a name holds a
/// line break, which the format cannot carry.
bool Format(const std::vector<Key>& keys, std::string* text, std::string* error);

/// "HKLM\A\B" or "HKEY_LOCAL_MACHINE\A\B" (any case) to "A\B"; false for
/// other roots, empty components or names over 255 characters.
bool SplitRootPath(std::string_view full, std::string* below);

}  // namespace regfile
