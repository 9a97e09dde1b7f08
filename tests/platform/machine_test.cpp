// Version, computer name, atoms and time of the machine.
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/atoms.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "support/temp_machine.h"

using namespace win;

namespace {

// Creates or opens the key under HKEY_LOCAL_MACHINE and stores text as a REG_SZ value. The size
// passed counts the terminating NUL, so "4.10" is stored as 5 bytes. A failed ASSERT here returns
// only from this helper; the test still records the failure.
void SetSz(const char* path, const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(std::strlen(text) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Deletes each of the listed values before deleting the key itself. The result of each
// RegDeleteValue is ignored, so a value that was never set does not stop the cleanup.
void DeleteNtVersion() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    for (const char* v :
         {"ProductName", "CurrentVersion", "CurrentBuildNumber", "CSDVersion", "SystemRoot"})
        RegDeleteValue(key, v);
    RegCloseKey(key);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
              ERROR_SUCCESS);
}

// Fills the whole record with 0xbd bytes before the call, so a test can tell whether GetVersionEx
// wrote anything: an untouched dwMajorVersion reads 0xbdbdbdbd. The size field is set to the exact
// record size, which the call checks.
OSVERSIONINFO Version(BOOL* ok) {
    OSVERSIONINFO info;
    std::memset(&info, 0xbd, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    *ok = GetVersionEx(&info);
    return info;
}

// A fresh TempMachine reports NT 5.1 build 2600 with a service pack string, and its system
// directory exists under the machine path.
TEST(Version, NewMachineIsWindowsXpServicePack2) {
    testsupport::TempMachine machine;
    BOOL ok = FALSE;
    OSVERSIONINFO info = Version(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 2600u);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
    EXPECT_EQ(platform::SystemDir(), machine.path() / "windows" / "system32");
    EXPECT_TRUE(std::filesystem::is_directory(platform::SystemDir()));

    // On success size comes back as the name length without the NUL, which the check against
    // strlen confirms.
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerName(name, &size));
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
    for (const char* p = name; *p != '\0'; ++p)
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(*p))) << name;
    // No name fits in one byte, because a name has at least one character plus its NUL. The call
    // then fails with ERROR_BUFFER_OVERFLOW and writes back the size it needs including the NUL,
    // so a 6-character name reports 7.
    DWORD tiny = 1;
    EXPECT_FALSE(GetComputerName(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(tiny, size + 1);
}

// With the NT key gone, the version comes from VersionNumber in "major.minor.build" form. For
// "4.10.2222" the build word packs the major version into the top byte, the minor into the next
// byte and the build into the low word: 0x04000000 | 0x000A0000 | 0x08AE = 0x040A08AE.
// SubVersionNumber is copied unchanged, spaces included.
TEST(Version, Windows9xReportsMajorAndMinorInTheBuildHighWord) {
    testsupport::TempMachine machine;
    DeleteNtVersion();
    SetSz("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", "4.10.2222");
    SetSz("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SubVersionNumber", " A ");
    BOOL ok = FALSE;
    OSVERSIONINFO info = Version(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(info.dwBuildNumber, (4u << 24) | (10u << 16) | 2222u);
    EXPECT_STREQ(info.szCSDVersion, " A ");
    EXPECT_EQ(platform::SystemDir(), machine.path() / "windows" / "system");
}

TEST(Version, FailsWhenNoVersionCanBeRead) {
    testsupport::TempMachine machine;
    // Captureless lambdas convert to this plain function pointer.
    struct Case {
        const char* what;
        void (*setup)();
    };
    const Case cases[] = {
        {"no version keys", [] { DeleteNtVersion(); }},
        {"a version of the wrong type",
         [] {
             HKEY key = nullptr;
             ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                                      "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                      KEY_ALL_ACCESS, &key),
                       ERROR_SUCCESS);
             // A REG_DWORD is stored where a version string is expected.
             const DWORD five = 5;
             RegSetValueEx(key, "CurrentVersion", REG_DWORD, reinterpret_cast<const BYTE*>(&five),
                           4);
             RegCloseKey(key);
         }},
        {"an unparsable version",
         [] { SetSz("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "5.x"); }},
        {"a 9x version without its build",
         [] {
             DeleteNtVersion();
             // Has only two parts, so the build number is missing.
             SetSz("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", "4.10");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own machine, and setup runs only after that machine exists.
        testsupport::TempMachine fresh;
        c.setup();
        // Starts as TRUE, so the expectation holds only if the failure is actually written back.
        BOOL ok = TRUE;
        OSVERSIONINFO info = Version(&ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(info.dwMajorVersion, 0xbdbdbdbdu) << "the record must stay untouched";
    }
    OSVERSIONINFO info{};
    // A size other than sizeof(OSVERSIONINFO) is refused.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionEx(&info));
}

TEST(Atoms, CountReferencesIgnoreCaseAndOutliveTheirProcess) {
    testsupport::TempMachine machine;
    // String atoms are numbered from 0xC000 up. Adding the same name again in any case returns the
    // same atom and adds a second reference.
    const ATOM a = GlobalAddAtom("Skyvane.Applet");
    ASSERT_GE(a, 0xC000);
    EXPECT_EQ(GlobalAddAtom("SKYVANE.APPLET"), a);
    EXPECT_EQ(GlobalFindAtom("skyvane.applet"), a);
    char name[64];
    // Returns the length without the NUL. A 5-byte buffer gets 4 characters plus the NUL.
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 14u);
    EXPECT_STREQ(name, "Skyvane.Applet");
    EXPECT_EQ(GlobalGetAtomName(a, name, 5), 4u);
    EXPECT_STREQ(name, "Skyv");

    // Deleting returns 0 on success. The first delete drops the count from 2 to 1, and the second
    // removes the atom. A further delete fails and returns the atom itself.
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("Skyvane.Applet"), a) << "one reference is left";
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("Skyvane.Applet"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GlobalDeleteAtom(a), a);

    // The child adds an atom and exits without deleting it, and its exit code reports whether a
    // string atom came back. The parent can still find the atom afterwards, so the table is shared
    // with the machine and outlives the process. ListAtoms then holds only that atom, which shows
    // the deleted atom is gone.
    pid_t child = fork();
    if (child == 0) _exit(GlobalAddAtom("Left.By.Child") >= 0xC000 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const ATOM left = GlobalFindAtom("left.by.child");
    EXPECT_NE(left, 0);
    const auto list = platform::ListAtoms();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].atom, left);
    EXPECT_EQ(list[0].name, "Left.By.Child");
    EXPECT_EQ(list[0].references, 1u);
}

TEST(Atoms, IntegerAtomsAndBadNames) {
    testsupport::TempMachine machine;
    struct Case {
        const char* name;
        ATOM atom;
    };
    const std::string tooLong(256, 'x');
    // "#n" yields the integer atom n for 1 to 0xBFFF. Outside that range, an empty name and a
    // 256-character name all yield 0. Finding is checked only for the cases that succeed.
    const Case cases[] = {{"#123", 123}, {"#1", 1}, {"#49151", 0xBFFF},  {"#0", 0},
                          {"#49152", 0}, {"", 0},   {tooLong.c_str(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlobalAddAtom(c.name), c.atom);
        if (c.atom != 0) {
            EXPECT_EQ(GlobalFindAtom(c.name), c.atom);
        }
    }
    char name[16];
    // The name of an integer atom is rebuilt as "#" plus its decimal value.
    EXPECT_EQ(GlobalGetAtomName(123, name, sizeof name), 4u);
    EXPECT_STREQ(name, "#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);
    // No string atom was added, and integer atoms do not appear in the list.
    EXPECT_TRUE(platform::ListAtoms().empty());
    EXPECT_NE(GlobalAddAtom("#12x"), 0) << "not a number: a string atom";
}

TEST(Clock, VirtualClockRunsWaitsInNoTime) {
    // The tick count starts at 5000 ms.
    platform::VirtualClock clock(5000, 1'000'000);
    {
        // While use is alive, GetTickCount, Sleep and CurrentClock go through the virtual clock,
        // and Sleep advances it instead of waiting. The two sleeps move it 8500 ms, which is 8 on
        // Seconds.
        platform::ScopedClock use(clock);
        const DWORD start = GetTickCount();
        EXPECT_EQ(start, 5000u);
        const std::time_t seconds = platform::CurrentClock().Seconds();
        Sleep(8000);
        Sleep(500);
        EXPECT_EQ(GetTickCount() - start, 8500u);
        EXPECT_EQ(platform::CurrentClock().Seconds() - seconds, 8);
        // Advance moves the time without counting as sleep: the ticks reach 10000 while SleptMs
        // stays at 8500.
        clock.Advance(1500);
        EXPECT_EQ(GetTickCount() - start, 10000u);
        EXPECT_EQ(clock.SleptMs(), 8500u);
    }
    // Once the scope ends, the real clock is back and Sleep(20) really waits at least 20 ms.
    EXPECT_NE(&platform::CurrentClock(), &clock);
    const DWORD before = GetTickCount();
    Sleep(20);
    EXPECT_GE(GetTickCount() - before, 20u);
}

}  // namespace
