/*
 * Implements wlreg query: it reads one key, or with /s the whole subtree, through
 * regfile::ReadTree and prints each key with its values. With /v NAME or /ve it prints only the
 * matching value of each key, comparing names after Fold, and fails with ERROR_FILE_NOT_FOUND when
 * no key matched. Without /s it then opens the key again and lists the names of its direct
 * subkeys. TypeName and DataText turn each value's type and bytes into the text PrintValue writes.
 */
#include <cstdio>
#include <iostream>

#include "platform/registry.h"
#include "regfile/regtree.h"
#include "wlreg/wlreg.h"

namespace wlreg {
namespace {

using namespace win;

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            // Unknown types print as REG_0x plus lower-case hex, e.g. 11 gives REG_0xb.
            return "REG_0x" + [&] {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(type));
                return std::string(buf);
            }();
    }
}

std::string DataText(DWORD type, const std::vector<std::uint8_t>& data) {
    const char* chars = reinterpret_cast<const char*>(data.data());
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::string s(chars, data.size());
            // Text stops at the first NUL, so the terminator and anything after it are not shown.
            return s.substr(0, s.find('\0'));
        }
        case REG_MULTI_SZ: {
            std::string s(chars, data.size());
            while (!s.empty() && s.back() == '\0') s.pop_back();
            std::string out;
            for (char c : s) {
                if (c == '\0') {
                    out += "\\0";
                } else {
                    out += c;
                }
            }
            return out;
        }
        case REG_DWORD:
            // Four bytes are read little-endian, e.g. 01 02 00 00 gives 0x201; any other size
            // falls through to the hex dump.
            if (data.size() == 4) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%x",
                              static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                    (static_cast<unsigned>(data[3]) << 24)));
                return buf;
            }
            [[fallthrough]];
        default: {
            std::string out;
            // Each byte prints as two upper-case hex digits with no separator; four chars hold the
            // two digits and the terminator.
            char buf[4];
            for (auto b : data) {
                std::snprintf(buf, sizeof buf, "%02X", b);
                out += buf;
            }
            return out;
        }
    }
}

void PrintValue(Io& io, const regfile::Value& v) {
    io.out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << TypeName(v.type)
           << "    " << DataText(v.type, v.data) << "\n";
}

// Upper-cases ASCII letters only, so name matching ignores case for a to z but compares other
// bytes exactly.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

int Query(const std::vector<std::string>& argv, Io& io) {
    Args args;
    std::string error;
    if (!ParseArgs(argv, {{"v", true}, {"ve", false}, {"s", false}}, &args, &error))
        return Fail(io, error);
    if (args.positional.size() != 1)
        return Fail(io, "Invalid syntax. Usage: wlreg query KEY [/v NAME | /ve] [/s]");
    if (args.Has("v") && args.Has("ve"))
        return Fail(io, "Invalid syntax. Give /v or /ve, not both.");
    std::string path;
    if (!KeyArgument(args.positional[0], &path)) return Fail(io, "Invalid key name.");

    std::vector<regfile::Key> keys;
    if (args.Has("s")) {
        LONG e = regfile::ReadTree(path, &keys);
        if (e != ERROR_SUCCESS) return FailWin32(io, e);
    } else {
        // ReadTree gets false here; the subkey names are printed by the separate enumeration
        // further down.
        LONG e = regfile::ReadTree(path, &keys, false);
        if (e != ERROR_SUCCESS) return FailWin32(io, e);
    }

    const bool one = args.Has("v") || args.Has("ve");
    // wanted is empty for /ve and when no value option is given, so it then matches the value with
    // the empty name.
    const std::string wanted = args.Has("v") ? Fold(args.options["v"]) : std::string();
    int matches = 0;
    for (const auto& key : keys) {
        const regfile::Value* found = nullptr;
        for (const auto& v : key.values) {
            // The loop does not break, so the last value whose folded name equals wanted is the
            // one kept.
            if (Fold(v.name) == wanted) found = &v;
        }
        if (one) {
            // A key lacking the value is skipped, except for /ve without /s, where each key read
            // is shown with (value not set).
            if (found == nullptr && !(args.Has("ve") && !args.Has("s"))) continue;
            io.out << "\n" << FullKeyName(key.path) << "\n";
            if (found != nullptr) {
                PrintValue(io, *found);
            } else {
                io.out << "    (Default)    REG_SZ    (value not set)\n";
            }
            ++matches;
            continue;
        }
        io.out << "\n" << FullKeyName(key.path) << "\n";
        for (const auto& v : key.values) PrintValue(io, v);
    }
    if (one) {
        // Zero matching keys gives ERROR_FILE_NOT_FOUND; the match count is printed only with /s.
        if (matches == 0) return FailWin32(io, ERROR_FILE_NOT_FOUND);
        io.out << "\n";
        if (args.Has("s")) io.out << "End of search: " << matches << " match(es) found.\n";
        return 0;
    }
    if (!args.Has("s")) {
        // Without /s the subkeys are listed by name only.
        HKEY key = nullptr;
        // If the key does not open here, the subkey list is left out and the query still succeeds.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.empty() ? nullptr : path.c_str(), KEY_READ,
                         &key) == ERROR_SUCCESS) {
            char name[MAX_KEY_NAME + 1];
            bool first = true;
            // Enumeration ends at the first non-success code; a blank line is printed only before
            // the first subkey.
            for (DWORD i = 0;; ++i) {
                DWORD cch = sizeof name;
                if (RegEnumKeyEx(key, i, name, &cch) != ERROR_SUCCESS) break;
                if (first) io.out << "\n";
                first = false;
                io.out << FullKeyName(path.empty() ? std::string(name) : path + "\\" + name)
                       << "\n";
            }
            RegCloseKey(key);
        }
    }
    io.out << "\n";
    return 0;
}

}  // namespace wlreg
