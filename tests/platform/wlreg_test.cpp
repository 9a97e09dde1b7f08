// wlreg as a program: run it, then check the registry through the API.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/atoms.h"
#include "platform/device.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "support/run_program.h"
#include "support/temp_machine.h"

using namespace win;

namespace {

// Puts WLREG_PATH in front as argv[0], so callers pass only wlreg's own arguments; input goes to
// RunProgram with them, and the delete test uses it to answer the confirmation prompt.
testsupport::ProgramResult Wlreg(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), WLREG_PATH);
    return testsupport::RunProgram(args, input);
}

// Exact stdout text that every successful add and import must print.
constexpr const char* kDone = "The operation completed successfully.\n";

class WlregProgram : public ::testing::Test {
  protected:
    // Each test gets a fresh machine; its path() directory holds the registry database and any
    // .reg files a test writes.
    testsupport::TempMachine machine_;
};

TEST_F(WlregProgram, AddWritesTypedValuesAndQueryPrintsThemAsRegExeDoes) {
    // The adds spell the root three ways and the type in lower case, yet all land in one key, so
    // root names, paths and type names match without regard to case; /ve writes the default value
    // and the last add only creates a subkey.
    const std::vector<std::vector<std::string>> adds = {
        {"add", "HKLM\\SOFTWARE\\Vendor", "/v", "Count", "/t", "REG_DWORD", "/d", "0x1A"},
        {"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "/ve", "/d", "default text"},
        {"add", "hklm\\software\\vendor", "/v", "Blob", "/t", "reg_binary", "/d", "00ff7f"},
        {"add", "HKLM\\SOFTWARE\\Vendor", "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two"},
        {"add", "HKLM\\SOFTWARE\\Vendor\\Sub", "/f"},
    };
    for (const auto& a : adds) {
        auto r = Wlreg(a);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, kDone);
    }
    HKEY key = nullptr;
    // The stored data is checked through the registry API rather than trusting wlreg's own output.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_READ, &key), ERROR_SUCCESS);
    // The DWORD data "0x1A" is read as hex, so the value must be 26; size starts at 4, the room in
    // v.
    DWORD v = 0, type = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "Count", &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(v, 26u);
    BYTE multi[16];
    size = sizeof multi;
    EXPECT_EQ(RegQueryValueEx(key, "List", &type, multi, &size), ERROR_SUCCESS);
    // The literal backslash-zero separator becomes a NUL: "one" (3) + NUL + "two" (3) + NUL + the
    // closing NUL = 9 bytes.
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(std::memcmp(multi, "one\0two\0\0", 9), 0);
    RegCloseKey(key);

    // Values come out as (Default) first and then by name, not in the order they were added; DWORD
    // data prints as lower-case hex, binary as upper-case digits, and the subkey gets its own
    // header with no values.
    auto q = Wlreg({"query", "HKLM\\SOFTWARE\\Vendor"});
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_EQ(q.out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\n"
              "    (Default)    REG_SZ    default text\n"
              "    Blob    REG_BINARY    00FF7F\n"
              "    Count    REG_DWORD    0x1a\n"
              "    List    REG_MULTI_SZ    one\\0two\n"
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub\n\n");
    // /v "count" finds "Count" and prints the stored spelling.
    auto one = Wlreg({"query", "HKLM\\SOFTWARE\\Vendor", "/v", "count"});
    EXPECT_EQ(one.out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\n    Count    REG_DWORD    0x1a\n\n");
}

TEST_F(WlregProgram, BadInputFailsWithOneLineAndExitCodeOne) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Each case breaks one rule: an HKCU path, a missing key, DWORD data that is not a number or
    // is one past 32 bits, the type REG_QWORD, /v without a name, /v together with /ve, deleting
    // the root, an unopenable import file.
    const Case cases[] = {
        {{}, "ERROR: Invalid syntax."},
        {{"frobnicate"}, "ERROR: Invalid syntax."},
        {{"query", "HKCU\\Software"}, "ERROR: Invalid key name."},
        {{"query", "HKLM\\SOFTWARE\\Missing"},
         "ERROR: The system was unable to find the specified registry key or value."},
        {{"add", "HKLM\\SOFTWARE\\X", "/v", "d", "/t", "REG_DWORD", "/d", "twelve"},
         "ERROR: Invalid value for REG_DWORD"},
        {{"add", "HKLM\\SOFTWARE\\X", "/v", "d", "/t", "REG_DWORD", "/d", "0x100000000"},
         "ERROR: Invalid value for REG_DWORD"},
        {{"add", "HKLM\\SOFTWARE\\X", "/v", "d", "/t", "REG_QWORD"}, "ERROR: Invalid type"},
        {{"add", "HKLM\\SOFTWARE\\X", "/v"}, "ERROR: Invalid syntax."},
        {{"add", "HKLM\\SOFTWARE\\X", "/v", "a", "/ve"}, "ERROR: Invalid syntax."},
        {{"delete", "HKLM", "/f"}, "ERROR: Access is denied."},
        {{"import", "/nonexistent/file.reg"}, "ERROR: Cannot open /nonexistent/file.reg"},
    };
    for (const auto& c : cases) {
        auto r = Wlreg(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.exitCode, 1);
        // rfind with position 0 only matches at the start, so this is a prefix check and text
        // after the message is allowed.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    }
    // Several failing adds named SOFTWARE\X; none of them may have created the key.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(WlregProgram, DeleteAsksUnlessForced) {
    // The value sits three levels down, so the delete below must remove a whole tree.
    ASSERT_EQ(Wlreg({"add", "HKLM\\SOFTWARE\\Del\\Deep\\Er", "/v", "x", "/d", "1"}).exitCode, 0);
    // Without /f delete reads an answer from input: "n" refuses with exit code 1 and the tree
    // stays, "yes" removes everything under Del.
    auto no = Wlreg({"delete", "HKLM\\SOFTWARE\\Del"}, "n\n");
    EXPECT_EQ(no.exitCode, 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Deep\\Er", KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto yes = Wlreg({"delete", "HKLM\\SOFTWARE\\Del"}, "yes\n");
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(WlregProgram, ImportOfABadFileSaysWhereAndImportsNothing) {
    const auto file = machine_.path() / "bad.reg";
    // The file's seventh line holds the bad hex byte "xyz"; the Good section before it must not be
    // written either, so nothing is imported when any line fails.
    std::ofstream(file) << "REGEDIT4\n\n[HKLM\\SOFTWARE\\Good]\n\"a\"=\"1\"\n\n["
                           "HKLM\\SOFTWARE\\Bad]\n\"b\"=hex:1,2,xyz\n";
    auto r = Wlreg({"import", file.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 7"), std::string::npos) << r.err;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good", KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(WlregProgram, ExportImportRoundTripThroughFiles) {
    // A subkey name with quotes, a value name with a backslash and data ending in a backslash all
    // have to survive the export's escaping and the import's parsing.
    ASSERT_EQ(Wlreg({"add", "HKLM\\SOFTWARE\\Trip\\In \"quotes\"", "/v", "back\\slash", "/d",
                     "C:\\dir\\"})
                  .exitCode,
              0);
    ASSERT_EQ(
        Wlreg({"add", "HKLM\\SOFTWARE\\Trip", "/v", "bin", "/t", "REG_BINARY", "/d", "000102fffe"})
            .exitCode,
        0);
    const auto file = machine_.path() / "trip.reg";
    auto e = Wlreg({"export", "HKLM\\SOFTWARE\\Trip", file.string()});
    ASSERT_EQ(e.exitCode, 0) << e.err;
    // /f skips the prompt; afterwards the key can only come back from the file.
    ASSERT_EQ(Wlreg({"delete", "HKLM\\SOFTWARE\\Trip", "/f"}).exitCode, 0);
    auto i = Wlreg({"import", file.string()});
    ASSERT_EQ(i.exitCode, 0) << i.err;
    EXPECT_EQ(i.out, kDone);
    // /s lists the key's own values first, then each subkey as its own block.
    auto q = Wlreg({"query", "HKLM\\SOFTWARE\\Trip", "/s"});
    EXPECT_EQ(q.out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Trip\n"
              "    bin    REG_BINARY    000102FFFE\n"
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Trip\\In \"quotes\"\n"
              "    back\\slash    REG_SZ    C:\\dir\\\n\n");
}

TEST_F(WlregProgram, DeniedKeysAndTheMachineAtAGlance) {
    // deny blocks adding under the key, including creating a new subkey below it; allow lifts it
    // again.
    ASSERT_EQ(Wlreg({"deny", "HKLM\\SOFTWARE\\Locked"}).exitCode, 0);
    auto denied = Wlreg({"add", "HKLM\\SOFTWARE\\Locked\\Sub", "/v", "x", "/d", "1"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_EQ(denied.err, "ERROR: Access is denied.\n");
    ASSERT_EQ(Wlreg({"allow", "HKLM\\SOFTWARE\\Locked"}).exitCode, 0);
    EXPECT_EQ(Wlreg({"add", "HKLM\\SOFTWARE\\Locked\\Sub", "/v", "x", "/d", "1"}).exitCode, 0);

    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLSKV521", "\\Device\\WLSKV521"));
    ASSERT_NE(GlobalAddAtom("Skyvane.Atom"), 0);
    // The machine and atoms listings are searched for single lines, not compared whole, so other
    // entries may appear around them.
    auto m = Wlreg({"machine"});
    EXPECT_EQ(m.exitCode, 0);
    EXPECT_NE(m.out.find("Windows            5.1 build 2600 \"Service Pack 2\""), std::string::npos)
        << m.out;
    EXPECT_NE(m.out.find("WLSKV521 -> \\Device\\WLSKV521"), std::string::npos) << m.out;
    auto a = Wlreg({"atoms"});
    EXPECT_NE(a.out.find("0xC000    1    Skyvane.Atom"), std::string::npos) << a.out;
}

TEST_F(WlregProgram, ACorruptRegistryIsReportedNotRepaired) {
    platform::UseMachine(machine_.path());
    const auto db = machine_.path() / "registry.db";
    // 4096 bytes of 'z' replace the database; the query must fail naming corruption, and the
    // unchanged size shows wlreg neither rewrote nor truncated the file.
    std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(4096, 'z');
    auto r = Wlreg({"query", "HKLM\\SOFTWARE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("corrupt"), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(db), 4096u);
}

}  // namespace
