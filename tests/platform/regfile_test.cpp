// .reg text: export and import round trips and refused files.
#include "regfile/regfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "regfile/regtree.h"
#include "support/temp_machine.h"

using namespace win;

namespace {

struct OddValue {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Appends a terminating 0 unless nul is false, so Text("raw", false) is 3 bytes.
std::vector<BYTE> Text(std::string_view s, bool nul = true) {
    std::vector<BYTE> v(s.begin(), s.end());
    if (nul) v.push_back(0);
    return v;
}

std::vector<BYTE> AllBytes() {
    std::vector<BYTE> v;
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<BYTE>(i));
    return v;
}

// Built once. It covers the empty default name, characters that .reg syntax treats specially,
// non-ASCII text, strings without a terminator or with an inner zero, empty data, and each type
// the round trip must keep, including type 11 given as a raw number.
const std::vector<OddValue>& OddValues() {
    static const std::vector<OddValue> values = {
        {"", REG_SZ, Text("the default")},
        {"@", REG_SZ, Text("a value named @")},
        {"quote\"back\\slash", REG_SZ, Text("say \"hi\" to C:\\path\\")},
        {"= [x] ;not a comment", REG_SZ, Text("=;[]")},
        {"Ünïcödé ✓", REG_SZ, Text("ÄÖÜ ✓")},
        {"no terminator", REG_SZ, Text("raw", false)},
        {"inner nul", REG_SZ, {'a', 0, 'b', 0}},
        {"line\nbreak data", REG_SZ, Text("two\r\nlines")},
        {"empty sz", REG_SZ, Text("")},
        {"expand", REG_EXPAND_SZ, Text("%SystemRoot%\\x")},
        {"multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"binary all bytes", REG_BINARY, AllBytes()},
        {"binary empty", REG_BINARY, {}},
        {"none", REG_NONE, {}},
        {"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    return values;
}

// The parent comes first, followed by subkeys whose names hold spaces, brackets, =, ;, @, a quote
// and non-ASCII text.
const char* kKeys[] = {"SOFTWARE\\Odd", "SOFTWARE\\Odd\\with space",
                       "SOFTWARE\\Odd\\[brackets]=;@\"", "SOFTWARE\\Odd\\Ünïcödé"};

void Populate() {
    for (const char* path : kKeys) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        for (const auto& v : OddValues()) {
            if (std::strchr(v.name, '\n') != nullptr)
                continue;  // names with line breaks cannot be exported
            ASSERT_EQ(RegSetValueEx(key, v.name, v.type, v.data.data(),
                                    static_cast<DWORD>(v.data.size())),
                      ERROR_SUCCESS)
                << v.name;
        }
        RegCloseKey(key);
    }
}

// Compares in order, so it relies on ReadTree returning keys and values in the same order on both
// reads.
bool SameTree(const std::vector<regfile::Key>& a, const std::vector<regfile::Key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].values.size() != b[i].values.size()) return false;
        for (std::size_t j = 0; j < a[i].values.size(); ++j) {
            const auto& x = a[i].values[j];
            const auto& y = b[i].values[j];
            if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
        }
    }
    return true;
}

// Reads the four keys, formats them, deletes the subtree, then parses and applies the text. A
// second read must match the first byte for byte.
TEST(RegFile, ExportThenImportRestoresTheSubtreeExactly) {
    testsupport::TempMachine machine;
    Populate();
    std::vector<regfile::Key> before;
    ASSERT_EQ(regfile::ReadTree("SOFTWARE\\Odd", &before), ERROR_SUCCESS);
    ASSERT_EQ(before.size(), 4u);
    std::string text, error;
    ASSERT_TRUE(regfile::Format(before, &text, &error)) << error;
    // rfind at position 0 returns 0 only when the text begins with the header.
    EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);

    ASSERT_EQ(regfile::DeleteTree("SOFTWARE\\Odd"), ERROR_SUCCESS);
    std::vector<regfile::Key> parsed;
    regfile::ParseError parseError;
    ASSERT_TRUE(regfile::Parse(text, &parsed, &parseError))
        << parseError.line << ": " << parseError.message;
    int line = -1;
    ASSERT_EQ(regfile::Apply(parsed, &line), ERROR_SUCCESS);
    std::vector<regfile::Key> after;
    ASSERT_EQ(regfile::ReadTree("SOFTWARE\\Odd", &after), ERROR_SUCCESS);
    EXPECT_TRUE(SameTree(before, after)) << text;
}

TEST(RegFile, NamesWithLineBreaksAreRefusedOnExport) {
    regfile::Key key;
    key.path = "SOFTWARE\\X";
    key.values.push_back({"line\nbreak", false, REG_SZ, {0}, 0});
    std::string text, error;
    EXPECT_FALSE(regfile::Format({key}, &text, &error));
    EXPECT_NE(error.find("line break"), std::string::npos);
}

// Holds the file text and the line that Parse must report for it.
struct BadFile {
    const char* text;
    int line;
};

// gtest uses this to print the parameter in failure messages.
void PrintTo(const BadFile& b, std::ostream* os) {
    *os << "line " << b.line << ": " << b.text;
}

class RegFileRefused : public ::testing::TestWithParam<BadFile> {};

// Parse must fail with the expected line and a message, and it must leave keys empty even when
// earlier lines were valid.
TEST_P(RegFileRefused, WithItsLineAndNothingApplied) {
    testsupport::TempMachine machine;
    std::vector<regfile::Key> keys;
    regfile::ParseError error;
    EXPECT_FALSE(regfile::Parse(GetParam().text, &keys, &error));
    EXPECT_EQ(error.line, GetParam().line) << error.message;
    EXPECT_FALSE(error.message.empty());
    EXPECT_TRUE(keys.empty());
}

// The cases are: a missing or other header, a value before any key, a key outside HKLM, a dword
// with nine digits, a refused hex type, an unclosed string, a bad escape, bad hex digits, a bad
// digit on a continued line (reported at the value's first line, 3), an empty path segment, a line
// without =, an unclosed bracket, and a value under a key being deleted.
INSTANTIATE_TEST_SUITE_P(
    Files, RegFileRefused,
    ::testing::Values(BadFile{"", 1}, BadFile{"Windows Registry Editor Version 5.00\n", 1},
                      BadFile{"REGEDIT4\n\"v\"=\"x\"\n", 2},
                      BadFile{"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n", 2},
                      BadFile{"REGEDIT4\n\n[HKLM\\A]\n\"ok\"=\"1\"\n\"bad\"=dword:123456789\n", 5},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"d\"=hex(4):01,02\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"s\"=\"unterminated\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"s\"=\"bad \\n escape\"\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"b\"=hex:01,zz\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"b\"=hex:01,\\\n  02,\\\n  0g\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A]\n\"b\"=hex:01\n[HKLM\\A\\\\B]\n", 4},
                      BadFile{"REGEDIT4\n[HKLM\\A]\nnovalue\n", 3},
                      BadFile{"REGEDIT4\n[HKLM\\A\n", 2},
                      BadFile{"REGEDIT4\n[-HKLM\\A]\n\"v\"=\"x\"\n", 3}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RegFile, ApplyFailureLeavesNothingBehind) {
    testsupport::TempMachine machine;
    std::vector<regfile::Key> keys;
    regfile::ParseError error;
    ASSERT_TRUE(regfile::Parse(
        "REGEDIT4\n[HKLM\\SOFTWARE\\First]\n\"a\"=\"1\"\n[HKLM\\SOFTWARE\\Locked]\n\"b\"=\"2\"\n",
        &keys, &error));
    ASSERT_EQ(platform::DenyRegistryWrites("SOFTWARE\\Locked", true), ERROR_SUCCESS);
    int line = 0;
    // The second key is locked, so Apply fails at its header line, 4. The first key, which comes
    // before it in the file, is left absent.
    EXPECT_EQ(regfile::Apply(keys, &line), ERROR_ACCESS_DENIED);
    EXPECT_EQ(line, 4);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\First", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
