/*
 * Implements "wlreg add": it checks the options, encodes the /d text as the bytes of the /t type,
 * and creates the key below HKEY_LOCAL_MACHINE. When /v or /ve is given, it also sets the value,
 * asking before overwriting unless /f is given. It returns 0 on success and 1 on an error or when
 * the user declines, with messages written to io.
 */
#include <cctype>
#include <charconv>
#include <iostream>

#include "platform/registry.h"
#include "wlreg/wlreg.h"

namespace wlreg {
namespace {

using namespace win;

struct TypeEntry {
    const char* name;
    DWORD type;
};
// The only type names /t accepts; ParseType matches them in any case.
constexpr TypeEntry kTypes[] = {
    {"REG_SZ", REG_SZ},       {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_DWORD", REG_DWORD}, {"REG_BINARY", REG_BINARY},
};

// Takes text by value so it can be upper-cased in place.
bool ParseType(std::string text, DWORD* type) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& t : kTypes) {
        if (text == t.name) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

// The bytes of data as type; false with a reason when data does not fit it.
bool Encode(DWORD type, const std::string& data, const std::string& separator,
            std::vector<BYTE>* out, std::string* why) {
    // DWORD and BINARY produce exactly their bytes with no terminator; the string types end in
    // zero bytes.
    switch (type) {
        case REG_DWORD: {
            std::string_view t = data;
            int base = 10;
            // Decimal by default, hex after 0x. from_chars rejects signs, overflow past 32 bits
            // and trailing text, so "0x1F" gives 1f 00 00 00, while "0x" alone and an empty string
            // fail.
            if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
                base = 16;
                t.remove_prefix(2);
            }
            std::uint32_t v = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
            if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
                *why = "Invalid value for REG_DWORD: \"" + data +
                       "\" (a number from 0 to 0xffffffff).";
                return false;
            }
            *out = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                    static_cast<BYTE>(v >> 24)};
            return true;
        }
        case REG_BINARY: {
            // Hex digit pairs with no separators: "0a1B" gives 0a 1b, and an empty string gives no
            // bytes.
            if (data.size() % 2 != 0) {
                *why = "Invalid value for REG_BINARY: an even number of hex digits is needed.";
                return false;
            }
            for (std::size_t i = 0; i < data.size(); i += 2) {
                unsigned v = 0;
                auto [end, ec] = std::from_chars(data.data() + i, data.data() + i + 2, v, 16);
                if (ec != std::errc() || end != data.data() + i + 2) {
                    *why = "Invalid value for REG_BINARY: \"" + data + "\" is not hex.";
                    return false;
                }
                out->push_back(static_cast<BYTE>(v));
            }
            return true;
        }
        case REG_MULTI_SZ: {
            // Splits on the whole separator string and ends each item with a zero byte plus one
            // final zero. With the default separator "a\0b" gives a 0 b 0 0, and empty data gives
            // a single zero byte.
            std::string rest = data;
            while (!rest.empty()) {
                auto pos = rest.find(separator);
                std::string item = rest.substr(0, pos);
                if (item.empty()) {
                    *why = "Invalid value for REG_MULTI_SZ: empty strings are not allowed.";
                    return false;
                }
                out->insert(out->end(), item.begin(), item.end());
                out->push_back(0);
                if (pos == std::string::npos) break;
                rest.erase(0, pos + separator.size());
                // A separator at the very end would leave an empty last item, so it is refused
                // like ",," in the middle.
                if (rest.empty()) {
                    *why = "Invalid value for REG_MULTI_SZ: empty strings are not allowed.";
                    return false;
                }
            }
            out->push_back(0);
            return true;
        }
        default:
            // REG_SZ and REG_EXPAND_SZ store the text as given plus one terminating zero byte.
            out->assign(data.begin(), data.end());
            out->push_back(0);
            return true;
    }
}

}  // namespace

int Add(const std::vector<std::string>& argv, Io& io) {
    Args args;
    std::string error;
    if (!ParseArgs(
            argv, {{"v", true}, {"ve", false}, {"t", true}, {"s", true}, {"d", true}, {"f", false}},
            &args, &error)) {
        return Fail(io, error);
    }
    if (args.positional.size() != 1)
        return Fail(
            io, "Invalid syntax. Usage: wlreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]");
    if (args.Has("v") && args.Has("ve"))
        return Fail(io, "Invalid syntax. Give /v or /ve, not both.");
    std::string path;
    if (!KeyArgument(args.positional[0], &path)) return Fail(io, "Invalid key name.");
    DWORD type = REG_SZ;
    if (args.Has("t") && !ParseType(args.options["t"], &type)) {
        return Fail(io,
                    "Invalid type \"" + args.options["t"] +
                        "\". Use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD or REG_BINARY.");
    }
    // The default separator is the two characters backslash and zero typed on the command line,
    // not a NUL byte.
    std::string separator = args.Has("s") ? args.options["s"] : "\\0";
    if (separator.empty()) return Fail(io, "Invalid syntax. The separator must not be empty.");
    const bool value = args.Has("v") || args.Has("ve");
    if (!value && (args.Has("t") || args.Has("d")))
        return Fail(io, "Invalid syntax. /t and /d need /v or /ve.");
    std::vector<BYTE> data;
    if (value) {
        std::string text = args.Has("d") ? args.options["d"] : std::string();
        // A DWORD without /d is stored as 0; other types without /d get empty text.
        if (type == REG_DWORD && !args.Has("d")) text = "0";
        if (!Encode(type, text, separator, &data, &error)) return Fail(io, error);
    }

    HKEY key = nullptr;
    // The key is created or opened even when no value is given, so "wlreg add KEY" alone only
    // creates the key.
    LONG e = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.empty() ? nullptr : path.c_str(),
                            KEY_ALL_ACCESS, &key);
    if (e != ERROR_SUCCESS) return FailWin32(io, e);
    if (value) {
        const std::string name = args.Has("v") ? args.options["v"] : std::string();
        DWORD size = 0;
        // Existence is checked only without /f, and declining stops before any value is written.
        if (!args.Has("f") &&
            RegQueryValueEx(key, name.c_str(), nullptr, nullptr, &size) == ERROR_SUCCESS &&
            !Confirm(io, "Value " + (name.empty() ? std::string("(Default)") : name) +
                             " exists, overwrite")) {
            RegCloseKey(key);
            io.out << "The operation was canceled by the user.\n";
            return 1;
        }
        // Without a value, e still holds the successful create result checked below.
        e = RegSetValueEx(key, name.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
    }
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) return FailWin32(io, e);
    io.out << "The operation completed successfully.\n";
    return 0;
}

}  // namespace wlreg
