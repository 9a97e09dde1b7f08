// Several processes using one machine's profile store at once: the API
// library in a C program and the console utility storing profiles and keys
// side by side, and another process holding the registry's write lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "daemon.h"
#include "platform/registry.h"
#include "support/run_program.h"
#include "wlapi.h"
#include "wlapi/store/key_encoding.h"

namespace stress {
namespace {

const std::string kRoot = "Software\\Skyvane Air\\Driver";

std::string ProfileKey(unsigned n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s\\Config%02u", kRoot.c_str(), n);
    return buf;
}

std::string DirectoryName(unsigned n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Config%02u", n);
    return buf;
}

// A value as text (REG_SZ without its NUL) or as a REG_DWORD number.
std::optional<std::string> ReadText(const std::string& path, const char* name) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) !=
        win::ERROR_SUCCESS)
        return std::nullopt;
    win::BYTE data[512];
    win::DWORD type = 0, size = sizeof data;
    const win::LONG e = win::RegQueryValueEx(key, name, &type, data, &size);
    win::RegCloseKey(key);
    if (e != win::ERROR_SUCCESS) return std::nullopt;
    if (type == win::REG_DWORD && size == 4) {
        win::DWORD v = 0;
        std::memcpy(&v, data, 4);
        return std::to_string(v);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// A stored key text: 102 characters that decode into a tagged key block.
bool ValidKeyText(const std::optional<std::string>& text) {
    if (!text || text->size() != wlstore::kEncodedKeyChars) return false;
    wlstore::recEncrypt block{};
    wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, *text);
    return std::memcmp(block.Tag, wlstore::KEY_BLOCK_TAG, 4) == 0;
}

// Every profile of the store is one whole round of stress_profile_writer,
// with a valid key, and the directory names exactly the named profiles.
void ExpectStoreWhole(unsigned profiles) {
    for (unsigned n = 1; n <= 99; ++n) {
        const auto name = ReadText(ProfileKey(n), "ConfigName");
        const auto listed = ReadText(kRoot, DirectoryName(n).c_str());
        const bool named = name && !name->empty();
        EXPECT_EQ(named, listed.has_value()) << "directory value of profile " << n;
        if (named && listed) {
            EXPECT_EQ(*listed, *name) << "directory value of profile " << n;
        }
        if (n > profiles) {
            EXPECT_FALSE(named) << "profile " << n;
            continue;
        }
        ASSERT_TRUE(named) << "profile " << n;
        EXPECT_EQ(*name, "P" + std::to_string(n));
        const auto desired = ReadText(ProfileKey(n), "DesiredSSID");
        ASSERT_TRUE(desired) << "profile " << n;
        unsigned who = 0, round = 0;
        ASSERT_EQ(std::sscanf(desired->c_str(), "ssid-%u-%u", &who, &round), 2) << *desired;
        EXPECT_EQ(who, n);
        EXPECT_EQ(ReadText(ProfileKey(n), "OwnSSID"), desired) << "profile " << n;
        EXPECT_EQ(ReadText(ProfileKey(n), "OwnChannel"), std::to_string(1 + round % 14))
            << "profile " << n << " round " << round;
        EXPECT_EQ(ReadText(ProfileKey(n), "PMEnabled"), std::to_string(round % 2))
            << "profile " << n << " round " << round;
        EXPECT_TRUE(ValidKeyText(ReadText(ProfileKey(n), "Encryption"))) << "profile " << n;
    }
}

testsupport::ProgramResult Writer(unsigned rounds, unsigned profiles) {
    return testsupport::RunProgram(
        {STRESS_PROFILE_WRITER, std::to_string(rounds), std::to_string(profiles)});
}

TEST(StoreConcurrency, ApiClientAndConsoleUtilityStoreSideBySide) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready());
    constexpr unsigned kProfiles = 5;
    constexpr int kToolRounds = 50;
    ASSERT_EQ(Writer(kProfiles, kProfiles).exitCode, 0);

    auto writer = std::async(std::launch::async, [] { return Writer(200, kProfiles); });
    // Keys from the console utility into the same profiles meanwhile, as
    // text (W) and as hexadecimal digits (w).
    int stored = 0;
    for (int round = 0; round < kToolRounds; ++round) {
        const std::string profile = std::to_string(1 + round % kProfiles);
        const std::vector<std::string> argv =
            round % 2 == 0 ? std::vector<std::string>{STRESS_CFGTOOL48, "W", "abcde", profile}
                           : std::vector<std::string>{STRESS_CFGTOOL48, "w", "0123456789abcdef0123456789", profile};
        const testsupport::ProgramResult r = testsupport::RunProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << "round " << round << ": " << r.err;
        stored += r.exitCode == 0;
    }
    const testsupport::ProgramResult w = writer.get();
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(stored, kToolRounds);
    ExpectStoreWhole(kProfiles);
}

// A child that holds the registry's write lock for holdMs, writing a key
// of its own inside, and says when it holds it.
pid_t HoldWriteLock(const std::string& db, int holdMs, int* readyFd) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        sqlite3* h = nullptr;
        int ok = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                 sqlite3_exec(h,
                              "BEGIN IMMEDIATE; INSERT INTO keys(parent, name, name_folded) "
                              "VALUES(0, 'HeldBy', 'HELDBY');",
                              nullptr, nullptr, nullptr) == SQLITE_OK;
        char byte = ok ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        usleep(static_cast<useconds_t>(holdMs) * 1000);
        ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(h);
        _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    *readyFd = ready[0];
    return child;
}

TEST(StoreConcurrency, CallersWaitForAnotherProcessHoldingTheWriteLock) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready());
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);  // profile 1 exists in the registry
    // Profile 2 gets the utility's key while this process stores profile 1:
    // neither store may undo the other.
    unsigned second = 0;
    ASSERT_EQ(WLProfileIns(&second), WL_SUCCESS);
    ASSERT_EQ(second, 2u);
    ASSERT_EQ(WLCurrentProfileNameSet("Second", 6), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);

    constexpr int kHoldMs = 1500;
    int readyFd = -1;
    const pid_t holder =
        HoldWriteLock((daemon.machine().path() / "registry.db").string(), kHoldMs, &readyFd);
    ASSERT_GT(holder, 0);
    char byte = 0;
    ASSERT_EQ(read(readyFd, &byte, 1), 1);
    close(readyFd);
    ASSERT_EQ(byte, 1) << "the child could not take the write lock";

    const auto start = std::chrono::steady_clock::now();
    // The console utility waits in another process while this one waits too.
    auto tool = std::async(std::launch::async, [] {
        return testsupport::RunProgram({STRESS_CFGTOOL48, "W", "vwxyz", "2"});
    });
    const char ssid[] = "while-locked";
    EXPECT_EQ(WLCurrentProfileDesiredSSIDSet(ssid, sizeof ssid - 1), WL_SUCCESS);
    EXPECT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    const auto waited = std::chrono::steady_clock::now() - start;
    const testsupport::ProgramResult w = tool.get();
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder could not commit";

    // The store waited for the lock instead of failing, and nothing is lost:
    // the holder's key, the stored profile and the utility's key.
    EXPECT_GE(waited, std::chrono::milliseconds(kHoldMs / 2));
    EXPECT_EQ(w.exitCode, 0) << w.err;
    win::HKEY held = nullptr;
    EXPECT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "HeldBy", win::KEY_READ, &held),
              win::ERROR_SUCCESS);
    if (held != nullptr) win::RegCloseKey(held);
    EXPECT_EQ(ReadText(ProfileKey(1), "DesiredSSID"), std::string(ssid));
    EXPECT_EQ(ReadText(kRoot, "Config01"), std::string("Default"));
    EXPECT_EQ(ReadText(kRoot, "Config02"), std::string("Second"));
    const auto key = ReadText(ProfileKey(2), "Encryption");
    ASSERT_TRUE(ValidKeyText(key));
    wlstore::recEncrypt block{};
    wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, *key);
    EXPECT_EQ(block.Key[0].Len, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Key[0].Data), 5), "vwxyz");
}

}  // namespace
}  // namespace stress
