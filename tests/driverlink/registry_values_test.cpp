// The registry value functions: reads of every value shape, writes, deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "platform/registry.h"
#include "support/temp_machine.h"

namespace {

using win::HKEY_LOCAL_MACHINE;

// Every value of the table tests lives under this one key, which SetRaw creates on demand.
const char* const kKey = "Software\\Skyvane Air\\Test";

class RegistryValuesTest : public ::testing::Test {
protected:
    // Writes a value with any registry type and raw bytes, bypassing the Registry* writers, so
    // reads can be tried against shapes those writers never produce.
    void SetRaw(const char* name, win::DWORD type, const std::vector<std::uint8_t>& bytes) {
        win::HKEY key = nullptr;
        ASSERT_EQ(win::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, win::KEY_ALL_ACCESS, &key), 0);
        ASSERT_EQ(win::RegSetValueEx(key, name, type, bytes.data(), static_cast<win::DWORD>(bytes.size())), 0);
        win::RegCloseKey(key);
    }
    // Turns text into value bytes, with a trailing zero unless terminated is false; Text("42")
    // gives the three bytes '4', '2', 0.
    static std::vector<std::uint8_t> Text(const std::string& text, bool terminated = true) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (terminated) bytes.push_back(0);
        return bytes;
    }

    testsupport::TempMachine machine_;
};

// RegistryReadDword takes REG_DWORD bytes little-endian. It parses REG_SZ as signed decimal after
// leading blanks, up to the first non-digit. It reads other types as their first four bytes,
// zero-extended. Values up to 32 bytes are accepted, so 31 characters plus the terminator pass,
// while 32 characters plus the terminator fail.
TEST_F(RegistryValuesTest, ReadDwordOfEveryShape) {
    struct Case {
        const char* name;
        win::DWORD type;
        std::vector<std::uint8_t> bytes;
        int ok;
        std::uint32_t value;
    };
    // Worked cases: "0x10" stops at the x and gives 0, "99999999999" saturates at 0x7FFFFFFF, and
    // REG_EXPAND_SZ "12" gives the bytes 0x31 0x32, read as 0x3231.
    const Case cases[] = {
        {"Dword", win::REG_DWORD, {0x78, 0x56, 0x34, 0x12}, 1, 0x12345678},
        {"Decimal", win::REG_SZ, Text("42"), 1, 42},
        {"BlanksSignAndTail", win::REG_SZ, Text("  -12abc"), 1, static_cast<std::uint32_t>(-12)},
        {"PlusSign", win::REG_SZ, Text("\t+7 8"), 1, 7},
        {"NotANumber", win::REG_SZ, Text("abc"), 1, 0},
        {"Empty", win::REG_SZ, {}, 1, 0},
        {"Unterminated", win::REG_SZ, Text("99", false), 1, 99},
        {"TooLargeSaturates", win::REG_SZ, Text("99999999999"), 1, 0x7FFFFFFF},
        {"HexTextIsNotHex", win::REG_SZ, Text("0x10"), 1, 0},
        {"LongestText", win::REG_SZ, Text(std::string(30, ' ') + "5"), 1, 5},
        {"TextTooLongForTheBuffer", win::REG_SZ, Text(std::string(32, '1')), 0, 0},
        {"BinaryFirstFourBytes", win::REG_BINARY, {1, 0, 0, 0, 9, 9, 9, 9}, 1, 1},
        {"ShortBinaryZeroExtended", win::REG_BINARY, {0x34, 0x12}, 1, 0x1234},
        {"ExpandStringIsBytes", win::REG_EXPAND_SZ, Text("12"), 1, 0x3231},
        {"BinaryOf32Bytes", win::REG_BINARY, std::vector<std::uint8_t>(32, 1), 1, 0x01010101},
        {"BinaryTooLong", win::REG_BINARY, std::vector<std::uint8_t>(33, 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw(c.name, c.type, c.bytes);
        // The marker shows that a failed read leaves the output untouched.
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, kKey, c.name, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEF);
    }
    std::uint32_t value = 0xDEADBEEF;
    // A missing value and a missing key both report 0.
    EXPECT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, kKey, "Missing", &value), 0);
    EXPECT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, "Software\\Nowhere", "Dword", &value), 0);
    EXPECT_EQ(value, 0xDEADBEEF);
}

// RegistryReadString fills a 259-byte buffer, and 258 characters plus a terminator fit. 259
// characters fail whether or not the stored value carries a terminator, since the terminator would
// need a 260th byte. Non-text types are copied as bytes up to the first zero.
TEST_F(RegistryValuesTest, ReadStringFitsIn259Bytes) {
    struct Case {
        const char* name;
        win::DWORD type;
        std::vector<std::uint8_t> bytes;
        int ok;
        std::string text;
    };
    const Case cases[] = {
        {"Plain", win::REG_SZ, Text("Skyvane"), 1, "Skyvane"},
        {"Empty", win::REG_SZ, {}, 1, ""},
        {"Unterminated", win::REG_SZ, Text("abc", false), 1, "abc"},
        {"Longest", win::REG_SZ, Text(std::string(258, 'x')), 1, std::string(258, 'x')},
        {"FullWithoutTerminator", win::REG_SZ, Text(std::string(259, 'x'), false), 0, ""},
        {"TooLong", win::REG_SZ, Text(std::string(259, 'x')), 0, ""},
        {"DwordAsBytes", win::REG_DWORD, {'4', '2', 0, 0}, 1, "42"},
        {"EmbeddedTerminator", win::REG_BINARY, {'a', 0, 'b'}, 1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw(c.name, c.type, c.bytes);
        // Sixteen guard bytes after the 259 catch any write past the buffer, on success and on
        // failure alike.
        char buffer[259 + 16];
        std::memset(buffer, 0xBD, sizeof(buffer));
        EXPECT_EQ(RegistryReadString(HKEY_LOCAL_MACHINE, kKey, c.name, buffer), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(buffer), c.text);
        } else {
            EXPECT_TRUE(std::all_of(buffer, buffer + 259, [](char b) { return b == '\xBD'; })) << "untouched";
        }
        EXPECT_TRUE(std::all_of(buffer + 259, buffer + sizeof(buffer), [](char b) { return b == '\xBD'; }));
    }
}

// Both writers create every missing key on the path, here two levels deep.
TEST_F(RegistryValuesTest, WritesCreateTheKeyAndReadBack) {
    const char* const path = "Software\\Skyvane Air\\New\\Deep";
    EXPECT_EQ(RegistryWriteString(HKEY_LOCAL_MACHINE, path, "Name", "Office"), 1);
    EXPECT_EQ(RegistryWriteDword(HKEY_LOCAL_MACHINE, path, "Channel", 11), 1);
    char text[259];
    std::uint32_t value = 0;
    ASSERT_EQ(RegistryReadString(HKEY_LOCAL_MACHINE, path, "Name", text), 1);
    EXPECT_STREQ(text, "Office");
    ASSERT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, path, "Channel", &value), 1);
    EXPECT_EQ(value, 11u);
    ASSERT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, path, "Name", &value), 1);  // a text reads as its number
    EXPECT_EQ(value, 0u);

    // The text is stored as REG_SZ with its terminator.
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, win::KEY_QUERY_VALUE, &key), 0);
    win::DWORD type = 0, size = 0;
    EXPECT_EQ(win::RegQueryValueEx(key, "Name", &type, nullptr, &size), 0);
    EXPECT_EQ(type, win::REG_SZ);
    // Seven bytes: the six letters of "Office" and the terminator.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(win::RegQueryValueEx(key, "Channel", &type, nullptr, &size), 0);
    EXPECT_EQ(type, win::REG_DWORD);
    EXPECT_EQ(size, 4u);
    win::RegCloseKey(key);
}

// RegistryDeleteValue returns 1 only when the value existed and was removed; a second delete of
// the same value returns 0.
TEST_F(RegistryValuesTest, DeleteValueCreatesAMissingKey) {
    EXPECT_EQ(RegistryWriteDword(HKEY_LOCAL_MACHINE, kKey, "Gone", 1), 1);
    EXPECT_EQ(RegistryDeleteValue(HKEY_LOCAL_MACHINE, kKey, "Gone"), 1);
    std::uint32_t value = 0;
    EXPECT_EQ(RegistryReadDword(HKEY_LOCAL_MACHINE, kKey, "Gone", &value), 0);
    EXPECT_EQ(RegistryDeleteValue(HKEY_LOCAL_MACHINE, kKey, "Gone"), 0);

    // Deleting from a missing key fails, yet it leaves that key created, as the open below shows.
    EXPECT_EQ(RegistryDeleteValue(HKEY_LOCAL_MACHINE, "Software\\Skyvane Air\\Created", "X"), 0);
    win::HKEY key = nullptr;
    EXPECT_EQ(win::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Skyvane Air\\Created", win::KEY_READ, &key), 0);
    if (key != nullptr) win::RegCloseKey(key);

    // With writes to the key denied, the delete fails and the access error is left in the
    // last-error slot. Clearing the slot first makes sure it was the delete that set it.
    ASSERT_EQ(platform::DenyRegistryWrites("Software\\Skyvane Air\\Locked", true), 0);
    win::SetLastError(0);
    EXPECT_EQ(RegistryDeleteValue(HKEY_LOCAL_MACHINE, "Software\\Skyvane Air\\Locked", "X"), 0);
    EXPECT_EQ(win::GetLastError(), static_cast<win::DWORD>(win::ERROR_ACCESS_DENIED));
    platform::DenyRegistryWrites("Software\\Skyvane Air\\Locked", false);
}

// RegistryDeleteTree returns a Win32 status rather than 1 or 0. It gives ERROR_BADKEY for an empty
// or null path, ERROR_FILE_NOT_FOUND for a missing key, and 0 after removing the key with all its
// subkeys.
TEST_F(RegistryValuesTest, DeleteTree) {
    for (const char* path : {"Software\\Tree\\A\\B\\C", "Software\\Tree\\A\\D", "Software\\Tree\\E"})
        ASSERT_EQ(RegistryWriteDword(HKEY_LOCAL_MACHINE, path, "V", 1), 1);
    ASSERT_EQ(RegistryWriteDword(HKEY_LOCAL_MACHINE, "Software\\Treetop", "V", 1), 1);

    EXPECT_EQ(RegistryDeleteTree(HKEY_LOCAL_MACHINE, ""), win::ERROR_BADKEY);
    EXPECT_EQ(RegistryDeleteTree(HKEY_LOCAL_MACHINE, nullptr), win::ERROR_BADKEY);
    EXPECT_EQ(RegistryDeleteTree(HKEY_LOCAL_MACHINE, "Software\\NoSuchKey"), win::ERROR_FILE_NOT_FOUND);
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tree\\A\\B\\C", win::KEY_READ, &key), 0);
    win::RegCloseKey(key);

    EXPECT_EQ(RegistryDeleteTree(HKEY_LOCAL_MACHINE, "Software\\Tree"), 0);
    EXPECT_EQ(win::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tree", win::KEY_READ, &key), win::ERROR_FILE_NOT_FOUND);
    // Treetop shares the text prefix of Tree but is a separate key, so it must survive the tree
    // delete.
    ASSERT_EQ(win::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Treetop", win::KEY_READ, &key), 0);
    win::RegCloseKey(key);
}

}  // namespace
