/*
 * Parses REGEDIT4 text into Key sections, each holding Value operations, and writes Key lists back
 * as such text. Parse reads physical lines and requires the header before anything else. It then
 * turns bracketed lines into keys checked by SplitRootPath, and every other line into a Value
 * appended to the most recent key, using ReadQuoted, ParseData and ParseHexBytes. Format writes
 * each key below HKEY_LOCAL_MACHINE and chooses quoted, dword or hex form per value. It wraps long
 * hex lists with backslash continuations, which Parse joins back into one logical line.
 */
#include "regfile/regfile.h"

#include <cctype>
#include <cstdio>

#include "platform/registry.h"

namespace regfile {
namespace {

// Compared against the first non-blank line after trimming, so leading and trailing spaces or tabs
// around it are tolerated.
constexpr std::string_view kHeader = "REGEDIT4";

// Used for case-insensitive matching of root names and type prefixes; the unsigned char cast keeps
// bytes above 127 from reaching toupper as negative values.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Strips only spaces and tabs, not line breaks; Parse removes a trailing carriage return
// separately before trimming.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Returns 0 to 15, or -1 for any other character; every caller rejects input by testing for a
// negative result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at the start of s (escapes \\ and \"); advances s.
bool ReadQuoted(std::string_view* s, std::string* out, std::string* why) {
    // On success s is left just past the closing quote, so "a\"b"=x gives out a"b and s =x. On
    // failure s is unchanged and out may hold a partial string.
    if (s->empty() || s->front() != '"') {
        *why = "expected a quoted string";
        return false;
    }
    std::size_t i = 1;
    out->clear();
    while (i < s->size()) {
        char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // A backslash must be followed by another backslash or a quote; a backslash as the
            // very last character also fails here, not as unterminated.
            if (i + 1 >= s->size() || ((*s)[i + 1] != '\\' && (*s)[i + 1] != '"')) {
                *why = "unknown escape in a quoted string (only \\\\ and \\\" are allowed)";
                return false;
            }
            c = (*s)[i + 1];
            ++i;
        }
        out->push_back(c);
        ++i;
    }
    *why = "unterminated quoted string";
    return false;
}

// Appends to out without clearing it. Items are one or two hex digits separated by commas, with
// spaces or tabs allowed around each, so "0a, f,1" appends 0x0a, 0x0f, 0x01; empty input appends
// nothing and succeeds.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>* out, std::string* why) {
    s = Trim(s);
    if (s.empty()) return true;
    while (true) {
        // The item is the text up to the next comma, or all of s when none is left; an empty item
        // from ",," or a leading comma fails below.
        std::string_view item = Trim(s.substr(0, s.find(',')));
        if (item.empty() || item.size() > 2 || HexDigit(item[0]) < 0 ||
            (item.size() == 2 && HexDigit(item[1]) < 0)) {
            *why = "invalid hex byte \"" + std::string(item) + "\"";
            return false;
        }
        out->push_back(static_cast<std::uint8_t>(
            item.size() == 1 ? HexDigit(item[0]) : HexDigit(item[0]) * 16 + HexDigit(item[1])));
        // Checked after each byte, so parsing stops as soon as the count passes the limit instead
        // of building the whole list first.
        if (out->size() > win::MAX_VALUE_DATA) {
            *why = "value data larger than 1 MB";
            return false;
        }
        auto comma = s.find(',');
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
        // One trailing comma ends the list, as in "01,02,"; anything after it starts another item.
        if (Trim(s).empty()) return true;  // a trailing comma
    }
}

bool ParseData(std::string_view s, Value* v, std::string* why) {
    // The form is chosen by the first characters: "-" deletes the value, a quote gives a string,
    // "dword:" gives four bytes, and "hex" or "hex(N)" gives raw bytes.
    s = Trim(s);
    if (s == "-") {
        v->remove = true;
        return true;
    }
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!ReadQuoted(&s, &text, why)) return false;
        if (!Trim(s).empty()) {
            *why = "unexpected text after the closing quote";
            return false;
        }
        // Quoted text becomes REG_SZ data with one terminating zero byte appended, the form
        // PrintableString expects when Format writes it back.
        v->type = win::REG_SZ;
        v->data.assign(text.begin(), text.end());
        v->data.push_back(0);
        return true;
    }
    // Holds at most the first six characters upper-cased, so "dword:", "DWORD:" and "Dword:" all
    // match the starts-with test.
    std::string lower = Upper(s.substr(0, std::min<std::size_t>(s.size(), 6)));
    if (lower.rfind("DWORD:", 0) == 0) {
        std::string_view digits = Trim(s.substr(6));
        // One to eight hex digits always fit in 32 bits, so the accumulation below cannot
        // overflow.
        if (digits.empty() || digits.size() > 8) {
            *why = "a dword needs 1 to 8 hex digits";
            return false;
        }
        std::uint32_t value = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) {
                *why = "invalid hex digit in a dword";
                return false;
            }
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        v->type = win::REG_DWORD;
        // Stored least significant byte first: dword:0000001f becomes 1f 00 00 00.
        v->data = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return true;
    }
    if (Upper(s.substr(0, 3)) == "HEX") {
        s.remove_prefix(3);
        // Plain "hex:" means REG_BINARY; "hex(2):" replaces the type with the number read in hex
        // between the parentheses.
        v->type = win::REG_BINARY;
        if (!s.empty() && s.front() == '(') {
            auto close = s.find(')');
            std::string_view digits =
                close == std::string_view::npos ? std::string_view() : s.substr(1, close - 1);
            if (digits.empty() || digits.size() > 8) {
                *why = "invalid value type in hex(...)";
                return false;
            }
            win::DWORD type = 0;
            for (char c : digits) {
                int d = HexDigit(c);
                if (d < 0) {
                    *why = "invalid value type in hex(...)";
                    return false;
                }
                type = type * 16 + static_cast<win::DWORD>(d);
            }
            v->type = type;
            s.remove_prefix(close + 1);
        }
        if (s.empty() || s.front() != ':') {
            *why = "expected ':' after hex";
            return false;
        }
        s.remove_prefix(1);
        if (!ParseHexBytes(s, &v->data, why)) return false;
        // Keeps a hex(...) REG_DWORD to the four bytes that Format prints as dword.
        if (v->type == win::REG_DWORD && v->data.size() != 4) {
            *why = "a REG_DWORD value needs exactly 4 bytes";
            return false;
        }
        return true;
    }
    *why = "unrecognised value data";
    return false;
}

bool ValidKeyPath(std::string_view path) {
    // An empty path names the root itself. Otherwise each backslash-separated part must be
    // non-empty and at most MAX_KEY_NAME long, so leading, doubled or trailing backslashes fail.
    if (path.empty()) return true;
    while (true) {
        auto pos = path.find('\\');
        std::string_view part = path.substr(0, pos);
        if (part.empty() || part.size() > win::MAX_KEY_NAME) return false;
        if (pos == std::string_view::npos) return true;
        path.remove_prefix(pos + 1);
    }
}

void AppendQuoted(std::string* out, std::string_view s) {
    // Escapes exactly the two characters ReadQuoted unescapes, so the quoted text reads back to
    // the same bytes.
    out->push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

bool PrintableString(const Value& v) {
    // Only REG_SZ data that ends in exactly one zero byte and has no inner zero byte, carriage
    // return or line feed can be written as a one-line quoted string that Parse turns back into
    // the same bytes. Anything else falls to hex form.
    if (v.type != win::REG_SZ || v.data.empty() || v.data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < v.data.size(); ++i) {
        if (v.data[i] == 0 || v.data[i] == '\n' || v.data[i] == '\r') return false;
    }
    return true;
}

}  // namespace

bool SplitRootPath(std::string_view full, std::string* below) {
    // The root is the text before the first backslash, matched in any case; one trailing backslash
    // is dropped, so "HKLM" and "hklm\" both give "". below is written only on success.
    auto slash = full.find('\\');
    std::string root = Upper(full.substr(0, slash));
    if (root != "HKLM" && root != "HKEY_LOCAL_MACHINE") return false;
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : full.substr(slash + 1);
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (!ValidKeyPath(rest)) return false;
    *below = std::string(rest);
    return true;
}

bool Parse(std::string_view text, std::vector<Key>* keys, ParseError* error) {
    // Results are gathered locally and moved into *keys only at the end, so on any failure *keys
    // is left as it was.
    std::vector<Key> out;
    int lineNo = 0;
    bool sawHeader = false;
    auto fail = [&](int line, std::string message) {
        error->line = line;
        error->message = std::move(message);
        return false;
    };
    // The three bytes at the start are dropped if present, before the header check.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Records the first physical line of the entry; continuation lines below advance lineNo,
        // but errors in the joined line report this line.
        const int startLine = ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Any NUL byte fails the whole parse; value names later reach the registry calls as C
        // strings, where it would cut them short.
        if (line.find('\0') != std::string::npos)
            return fail(startLine, "NUL character in the text");
        std::string_view t = Trim(line);
        // Before the header only blank lines are skipped; a comment or anything else there fails.
        if (!sawHeader) {
            if (t.empty()) continue;
            if (t != kHeader)
                return fail(startLine, "not a REGEDIT4 file (the first line must be REGEDIT4)");
            sawHeader = true;
            continue;
        }
        // Semicolons start comments only as the first non-blank character; a value line cannot
        // carry a trailing comment.
        if (t.empty() || t.front() == ';') continue;
        if (t.front() == '[') {
            // The last ']' closes the section, so "[HKLM\A]B]" names the key A]B.
            auto close = t.rfind(']');
            if (close == std::string_view::npos || !Trim(t.substr(close + 1)).empty()) {
                return fail(startLine, "a key line must end with ']'");
            }
            std::string_view inner = t.substr(1, close - 1);
            Key key;
            key.line = startLine;
            // A leading '-' marks the whole key for deletion. Value lines are then refused below
            // it.
            if (!inner.empty() && inner.front() == '-') {
                key.remove = true;
                inner.remove_prefix(1);
            }
            if (!SplitRootPath(inner, &key.path)) {
                return fail(startLine, "invalid key name (keys must be below HKEY_LOCAL_MACHINE)");
            }
            out.push_back(std::move(key));
            continue;
        }
        if (out.empty()) return fail(startLine, "a value line before any key");
        if (out.back().remove) return fail(startLine, "a value line below a key being deleted");
        // A hex list may go on over lines ending in a backslash.
        std::string logical(t);
        while (!logical.empty() && logical.back() == '\\' &&
               logical.find("=hex") != std::string::npos && !text.empty()) {
            logical.pop_back();
            auto next = text.find('\n');
            std::string more(text.substr(0, next));
            text.remove_prefix(next == std::string_view::npos ? text.size() : next + 1);
            ++lineNo;
            if (!more.empty() && more.back() == '\r') more.pop_back();
            logical += Trim(more);
        }
        std::string_view s = logical;
        Value v;
        v.line = startLine;
        std::string why;
        // An '@' means the default value, which keeps the empty name; t was non-empty, so front()
        // is valid.
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else if (!ReadQuoted(&s, &v.name, &why)) {
            return fail(startLine, why);
        }
        if (v.name.size() > win::MAX_VALUE_NAME)
            return fail(startLine, "value name longer than 16383 characters");
        s = Trim(s);
        if (s.empty() || s.front() != '=')
            return fail(startLine, "expected '=' after the value name");
        s.remove_prefix(1);
        if (!ParseData(s, &v, &why)) return fail(startLine, why);
        out.back().values.push_back(std::move(v));
    }
    if (!sawHeader)
        return fail(lineNo == 0 ? 1 : lineNo,
                    "not a REGEDIT4 file (the first line must be REGEDIT4)");
    *keys = std::move(out);
    return true;
}

bool Format(const std::vector<Key>& keys, std::string* text, std::string* error) {
    // Lines end in CRLF; each key is preceded by a blank line and the text ends with one.
    std::string out = "REGEDIT4\r\n";
    for (const Key& key : keys) {
        // Names holding line breaks are refused because Parse splits its input at each line feed.
        if (key.path.find_first_of("\r\n") != std::string::npos) {
            *error = "the key name \"" + key.path + "\" holds a line break and cannot be exported";
            return false;
        }
        out += "\r\n[";
        if (key.remove) out += '-';
        out += "HKEY_LOCAL_MACHINE";
        if (!key.path.empty()) out += "\\" + key.path;
        out += "]\r\n";
        for (const Value& v : key.values) {
            if (v.name.find_first_of("\r\n") != std::string::npos) {
                *error =
                    "the value name \"" + v.name + "\" holds a line break and cannot be exported";
                return false;
            }
            std::string line;
            if (v.name.empty()) {
                line = "@";
            } else {
                AppendQuoted(&line, v.name);
            }
            line += '=';
            if (v.remove) {
                line += '-';
            } else if (PrintableString(v)) {
                // The stored terminating zero is left out of the quoted text; ParseData adds it
                // back.
                AppendQuoted(&line, std::string_view(reinterpret_cast<const char*>(v.data.data()),
                                                     v.data.size() - 1));
            } else if (v.type == win::REG_DWORD && v.data.size() == 4) {
                char buf[16];
                // The four bytes are read least significant first, so 1f 00 00 00 prints as
                // dword:0000001f.
                std::snprintf(
                    buf, sizeof buf, "dword:%08x",
                    static_cast<unsigned>(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                                          (static_cast<unsigned>(v.data[3]) << 24)));
                line += buf;
            } else {
                char buf[16];
                if (v.type == win::REG_BINARY) {
                    line += "hex:";
                } else {
                    // Types other than REG_BINARY are written as hex(N): with N in lowercase hex
                    // and no padding, as ParseData reads them.
                    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
                    line += buf;
                }
                // width tracks the column on the current physical line. Once a comma takes it past
                // 76, the line is broken with a backslash, CRLF and a two-space indent, which
                // counts as width 2. No break ever follows the last byte.
                std::size_t width = line.size();
                for (std::size_t i = 0; i < v.data.size(); ++i) {
                    std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
                    line += buf;
                    width += 2;
                    if (i + 1 < v.data.size()) {
                        line += ',';
                        ++width;
                        if (width > 76) {
                            line += "\\\r\n  ";
                            width = 2;
                        }
                    }
                }
            }
            out += line;
            out += "\r\n";
        }
    }
    out += "\r\n";
    *text = std::move(out);
    return true;
}

}  // namespace regfile
