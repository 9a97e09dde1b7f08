/*
 * Checks the registry calls of one process on a temporary machine. The Registry fixture opens
 * SOFTWARE\Test in a fresh store for each test. A table of rules runs through one parameterized
 * test on that key, and separate tests cover batches (which keep or drop a set of writes
 * together), snapshots (which fix what one thread reads), threads taking turns, and injected
 * faults named by point. Batches and snapshots are scoped objects, so the order in which they are
 * made and destroyed decides what each read sees.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "support/fault_check.h"
#include "support/temp_machine.h"

using namespace win;

namespace {

// Views a C string as the BYTE pointer that RegSetValueEx takes.
const BYTE* Bytes(const char* s) {
    return reinterpret_cast<const BYTE*>(s);
}

// The size includes the terminating NUL, so "hello" is stored as 6 bytes.
LONG SetSz(HKEY key, const char* name, const char* text) {
    return RegSetValueEx(key, name, REG_SZ, Bytes(text), static_cast<DWORD>(std::strlen(text) + 1));
}

class Registry : public ::testing::Test {
  protected:
    // SetUp runs after machine_ has been built, so SOFTWARE\Test is created in this test's own
    // machine. KEY_ALL_ACCESS lets each rule both read and write through key_.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", KEY_ALL_ACCESS, &key_),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key_); }

    testsupport::TempMachine machine_;
    HKEY key_ = nullptr;
};

// One rule: a readable name, which also becomes the test name, and the check that is run on key_.
struct SemanticsCase {
    const char* name;
    std::function<void(HKEY)> check;
};

void PrintTo(const SemanticsCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row runs on a fresh key SOFTWARE\Test and checks one rule.
const SemanticsCase kSemantics[] = {
    {"value names ignore case and keep it",
     [](HKEY k) {
         // The second SetSz names the same value in other case. It replaces the data but keeps the
         // first spelling, and enumeration finds a single value.
         ASSERT_EQ(SetSz(k, "MixedCase", "x"), ERROR_SUCCESS);
         EXPECT_EQ(RegQueryValueEx(k, "MIXEDCASE", nullptr, nullptr, nullptr), ERROR_SUCCESS);
         ASSERT_EQ(SetSz(k, "mixedcase", "y"), ERROR_SUCCESS);  // same value, overwritten
         char name[32];
         DWORD cch = sizeof name;
         EXPECT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_SUCCESS);
         EXPECT_STREQ(name, "MixedCase");
         EXPECT_EQ(RegEnumValue(k, 1, name, &cch, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
     }},
    {"key names ignore case and keep it",
     [](HKEY k) {
         HKEY sub = nullptr;
         ASSERT_EQ(RegCreateKeyEx(k, "SubKey", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
         RegCloseKey(sub);
         DWORD disposition = 0;
         // Reaching the key through other spellings of all three path parts must open it, not
         // create a second key.
         ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\TEST\\subkey", KEY_READ, &sub,
                                  &disposition),
                   ERROR_SUCCESS);
         EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
         RegCloseKey(sub);
         char name[32];
         DWORD cch = sizeof name;
         ASSERT_EQ(RegEnumKeyEx(k, 0, name, &cch), ERROR_SUCCESS);
         EXPECT_STREQ(name, "SubKey");
         // cch comes back as the name's length without its NUL: 6 for SubKey.
         EXPECT_EQ(cch, 6u);
     }},
    {"values keep type and raw bytes",
     [](HKEY k) {
         // Data is stored unchanged whatever the type. A REG_SZ without a NUL stays 5 bytes, an
         // empty REG_BINARY stays empty, and a type number the test gives no name is kept as well.
         const std::vector<std::pair<DWORD, std::vector<BYTE>>> values = {
             {REG_SZ, {'h', 'i', 0}},
             {REG_SZ, {'n', 'o', 'n', 'u', 'l'}},
             {REG_EXPAND_SZ, {'%', 'a', '%', 0}},
             {REG_BINARY, {0, 0xff, 0, 1}},
             {REG_BINARY, {}},
             {REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
             {REG_DWORD, {1, 2, 3, 4}},
             {11, {1, 2, 3, 4, 5, 6, 7, 8}},
         };
         for (const auto& [type, data] : values) {
             ASSERT_EQ(RegSetValueEx(k, "v", type, data.data(), static_cast<DWORD>(data.size())),
                       ERROR_SUCCESS);
             BYTE out[16];
             // Filling the buffer with 0xbd first shows that nothing is written past the returned
             // size.
             std::memset(out, 0xbd, sizeof out);
             DWORD got = 0, size = sizeof out;
             ASSERT_EQ(RegQueryValueEx(k, "v", &got, out, &size), ERROR_SUCCESS);
             EXPECT_EQ(got, type);
             ASSERT_EQ(size, data.size());
             EXPECT_EQ(std::vector<BYTE>(out, out + size), data);
             EXPECT_EQ(out[size], 0xbd);
         }
     }},
    {"a small buffer gets ERROR_MORE_DATA, the size, and stays untouched",
     [](HKEY k) {
         ASSERT_EQ(SetSz(k, "s", "hello"), ERROR_SUCCESS);
         BYTE out[5];
         std::memset(out, 0xbd, sizeof out);
         DWORD type = 0, size = sizeof out;
         // hello needs 6 bytes with its NUL, one more than the buffer holds. The call fails,
         // reports 6, and writes nothing.
         EXPECT_EQ(RegQueryValueEx(k, "s", &type, out, &size), ERROR_MORE_DATA);
         EXPECT_EQ(size, 6u);
         for (BYTE b : out) EXPECT_EQ(b, 0xbd);
         size = 0;
         // Null data with a size asks for the size only; data without a size is refused.
         EXPECT_EQ(RegQueryValueEx(k, "s", nullptr, nullptr, &size), ERROR_SUCCESS);
         EXPECT_EQ(size, 6u);
         EXPECT_EQ(RegQueryValueEx(k, "s", nullptr, out, nullptr), ERROR_INVALID_PARAMETER);
     }},
    {"REG_DWORD needs exactly 4 bytes",
     [](HKEY k) {
         const BYTE data[8] = {};
         // Sizes 0, 3, 5 and 8 are all refused and store nothing, so the query after the loop
         // finds no value.
         for (DWORD size : {0u, 3u, 5u, 8u})
             EXPECT_EQ(RegSetValueEx(k, "d", REG_DWORD, data, size), ERROR_INVALID_PARAMETER)
                 << size;
         EXPECT_EQ(RegQueryValueEx(k, "d", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(RegSetValueEx(k, "d", REG_DWORD, data, 4), ERROR_SUCCESS);
     }},
    {"names and data over the limits are refused",
     [](HKEY k) {
         // Each limit is tried one past the limit, which is refused, and at the limit, which is
         // accepted. Dropping one char from MAX_VALUE_NAME + 1 leaves exactly MAX_VALUE_NAME.
         const std::string longName(MAX_VALUE_NAME + 1, 'n');
         EXPECT_EQ(SetSz(k, longName.c_str(), "x"), ERROR_INVALID_PARAMETER);
         EXPECT_EQ(SetSz(k, longName.substr(1).c_str(), "x"), ERROR_SUCCESS);
         std::vector<BYTE> big(MAX_VALUE_DATA + 1);
         EXPECT_EQ(RegSetValueEx(k, "big", REG_BINARY, big.data(), MAX_VALUE_DATA + 1),
                   ERROR_INVALID_PARAMETER);
         EXPECT_EQ(RegSetValueEx(k, "big", REG_BINARY, big.data(), MAX_VALUE_DATA), ERROR_SUCCESS);
         HKEY sub = nullptr;
         const std::string longKey(MAX_KEY_NAME + 1, 'k');
         EXPECT_EQ(RegCreateKeyEx(k, longKey.c_str(), KEY_ALL_ACCESS, &sub),
                   ERROR_INVALID_PARAMETER);
         ASSERT_EQ(RegCreateKeyEx(k, longKey.substr(1).c_str(), KEY_ALL_ACCESS, &sub),
                   ERROR_SUCCESS);
         RegCloseKey(sub);
         // The C string a\\b holds an empty path part between two backslashes, and such a path is
         // refused.
         EXPECT_EQ(RegCreateKeyEx(k, "a\\\\b", KEY_ALL_ACCESS, &sub), ERROR_INVALID_PARAMETER);
         // A null data pointer with a nonzero size is refused.
         EXPECT_EQ(RegSetValueEx(k, "null", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
     }},
    {"the default value answers to a null or empty name",
     [](HKEY k) {
         // The value is written under a null name, read and deleted under the empty name, and
         // queried again under null; all four calls reach the same default value.
         ASSERT_EQ(SetSz(k, nullptr, "dflt"), ERROR_SUCCESS);
         char out[8];
         DWORD size = sizeof out;
         ASSERT_EQ(RegQueryValueEx(k, "", nullptr, reinterpret_cast<BYTE*>(out), &size),
                   ERROR_SUCCESS);
         EXPECT_STREQ(out, "dflt");
         EXPECT_EQ(RegDeleteValue(k, ""), ERROR_SUCCESS);
         EXPECT_EQ(RegQueryValueEx(k, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
     }},
    {"missing keys and values are ERROR_FILE_NOT_FOUND",
     [](HKEY k) {
         HKEY sub = nullptr;
         // A missing parent in a path gives the same error as a missing last part.
         EXPECT_EQ(RegOpenKeyEx(k, "Nope\\Deeper", KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(RegQueryValueEx(k, "nope", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(RegDeleteValue(k, "nope"), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(RegDeleteKey(k, "Nope"), ERROR_FILE_NOT_FOUND);
     }},
    {"a key with subkeys cannot be deleted; without them it can",
     [](HKEY k) {
         HKEY sub = nullptr;
         ASSERT_EQ(RegCreateKeyEx(k, "Parent\\Child", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
         RegCloseKey(sub);
         // A key that still has a subkey is refused with ERROR_ACCESS_DENIED. The child is then
         // deleted through a lower-case path, and after that the parent can go.
         EXPECT_EQ(RegDeleteKey(k, "Parent"), ERROR_ACCESS_DENIED);
         EXPECT_EQ(RegDeleteKey(k, "parent\\child"), ERROR_SUCCESS);
         EXPECT_EQ(RegDeleteKey(k, "Parent"), ERROR_SUCCESS);
         EXPECT_EQ(RegOpenKeyEx(k, "Parent", KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
     }},
    {"enumeration is in case-insensitive name order",
     [](HKEY k) {
         // Each name is used both for a subkey and for a value, so one list checks both
         // enumerations.
         for (const char* n : {"b", "_x", "C", "a"}) {
             HKEY sub = nullptr;
             ASSERT_EQ(RegCreateKeyEx(k, n, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
             RegCloseKey(sub);
             ASSERT_EQ(SetSz(k, n, n), ERROR_SUCCESS);
         }
         // With upper-casing, '_' (0x5F) comes after 'Z' (0x5A), so _x ends the list, and C falls
         // between b and _x.
         const std::vector<std::string> expected = {
             "a", "b", "C", "_x"};  // '_' sorts after letters, as upper case
         std::vector<std::string> keys, values;
         char name[8];
         // Counting stops at ERROR_NO_MORE_ITEMS; any other error fails the rule.
         for (DWORD i = 0;; ++i) {
             DWORD cch = sizeof name;
             LONG e = RegEnumKeyEx(k, i, name, &cch);
             if (e == ERROR_NO_MORE_ITEMS) break;
             ASSERT_EQ(e, ERROR_SUCCESS);
             keys.emplace_back(name);
         }
         for (DWORD i = 0;; ++i) {
             DWORD cch = sizeof name;
             LONG e = RegEnumValue(k, i, name, &cch, nullptr, nullptr, nullptr);
             if (e == ERROR_NO_MORE_ITEMS) break;
             ASSERT_EQ(e, ERROR_SUCCESS);
             values.emplace_back(name);
         }
         EXPECT_EQ(keys, expected);
         EXPECT_EQ(values, expected);
         // Index 3 is _x, the last name in the order.
         DWORD cch = 2;  // "_x" needs 3 with its NUL
         EXPECT_EQ(RegEnumKeyEx(k, 3, name, &cch), ERROR_MORE_DATA);
         BYTE data[1];
         DWORD size = sizeof data;
         cch = sizeof name;
         // Value a holds the text a, which is 2 bytes with its NUL and does not fit a 1-byte
         // buffer; the call reports the 2 bytes needed.
         EXPECT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, data, &size), ERROR_MORE_DATA);
         EXPECT_EQ(size, 2u);
     }},
    {"counts and maxima of a key",
     [](HKEY k) {
         HKEY sub = nullptr;
         ASSERT_EQ(RegCreateKeyEx(k, "LongerName", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
         RegCloseKey(sub);
         ASSERT_EQ(RegCreateKeyEx(k, "Short", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
         RegCloseKey(sub);
         ASSERT_EQ(SetSz(k, "abc", "123456789"), ERROR_SUCCESS);
         ASSERT_EQ(SetSz(k, "abcdef", "1"), ERROR_SUCCESS);
         DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
         // Maxima count name lengths without the NUL and data sizes with it. LongerName gives 10,
         // abcdef gives 6, and 123456789 with its NUL gives 10.
         ASSERT_EQ(RegQueryInfoKey(k, &subKeys, &maxSub, &values, &maxName, &maxData),
                   ERROR_SUCCESS);
         EXPECT_EQ(subKeys, 2u);
         EXPECT_EQ(maxSub, 10u);
         EXPECT_EQ(values, 2u);
         EXPECT_EQ(maxName, 6u);
         EXPECT_EQ(maxData, 10u);
     }},
    {"a deleted key's handle answers ERROR_KEY_DELETED",
     [](HKEY k) {
         // sub stays open while its key is deleted. After that, each call below through sub
         // answers ERROR_KEY_DELETED, yet closing it still succeeds.
         HKEY sub = nullptr;
         ASSERT_EQ(RegCreateKeyEx(k, "Doomed", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteKey(k, "Doomed"), ERROR_SUCCESS);
         EXPECT_EQ(SetSz(sub, "v", "x"), ERROR_KEY_DELETED);
         EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
         char name[8];
         DWORD cch = sizeof name;
         EXPECT_EQ(RegEnumKeyEx(sub, 0, name, &cch), ERROR_KEY_DELETED);
         HKEY child = nullptr;
         EXPECT_EQ(RegCreateKeyEx(sub, "Child", KEY_ALL_ACCESS, &child), ERROR_KEY_DELETED);
         EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
     }},
    {"access rights of a handle are checked",
     [](HKEY k) {
         // A KEY_READ handle refuses each write tried here, including creating a subkey; a
         // KEY_SET_VALUE handle may write but not read.
         HKEY ro = nullptr;
         ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", KEY_READ, &ro),
                   ERROR_SUCCESS);
         EXPECT_EQ(SetSz(ro, "v", "x"), ERROR_ACCESS_DENIED);
         EXPECT_EQ(RegDeleteValue(ro, "v"), ERROR_ACCESS_DENIED);
         HKEY child = nullptr;
         EXPECT_EQ(RegCreateKeyEx(ro, "New", KEY_READ, &child), ERROR_ACCESS_DENIED);
         RegCloseKey(ro);
         HKEY wo = nullptr;
         // A null subkey opens k itself again, this time with write-only rights.
         ASSERT_EQ(RegOpenKeyEx(k, nullptr, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
         EXPECT_EQ(SetSz(wo, "v", "x"), ERROR_SUCCESS);
         EXPECT_EQ(RegQueryValueEx(wo, "v", nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
         RegCloseKey(wo);
     }},
    {"bad handles are ERROR_INVALID_HANDLE",
     [](HKEY k) {
         HKEY sub = nullptr;
         ASSERT_EQ(RegOpenKeyEx(k, nullptr, KEY_READ, &sub), ERROR_SUCCESS);
         ASSERT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
         // A handle that was closed once is refused for a second close and for a query; a null
         // parent is refused the same way. Closing the predefined HKEY_LOCAL_MACHINE returns
         // success.
         EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
         EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
         EXPECT_EQ(RegOpenKeyEx(nullptr, "x", KEY_READ, &sub), ERROR_INVALID_HANDLE);
         EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
     }},
};

// Each rule runs on the Registry fixture's fresh key_.
class RegistrySemantics : public Registry, public ::testing::WithParamInterface<SemanticsCase> {};

TEST_P(RegistrySemantics, Holds) {
    GetParam().check(key_);
}

// gtest names may hold only letters, digits and underscores, so every other char becomes _. For
// example, "REG_DWORD needs exactly 4 bytes" becomes REG_DWORD_needs_exactly_4_bytes.
INSTANTIATE_TEST_SUITE_P(Rules, RegistrySemantics, ::testing::ValuesIn(kSemantics),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Commit() on a nested batch succeeds but its writes wait on the outer batch, and the outer
// Abandon() drops both. A batch that simply goes out of scope keeps its writes, and another
// process then reads them.
TEST_F(Registry, BatchCommitsAllOrAbandonsAll) {
    {
        platform::RegistryBatch outer;
        ASSERT_EQ(SetSz(key_, "one", "1"), ERROR_SUCCESS);
        {
            platform::RegistryBatch inner;
            ASSERT_EQ(SetSz(key_, "two", "2"), ERROR_SUCCESS);
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);  // nested: nothing yet
        }
        outer.Abandon();
        EXPECT_NE(SetSz(key_, "three", "3"),
                  ERROR_SUCCESS);  // the abandoned batch takes no more writes
    }
    for (const char* n : {"one", "two", "three"})
        EXPECT_EQ(RegQueryValueEx(key_, n, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND) << n;
    {
        platform::RegistryBatch batch;
        ASSERT_EQ(SetSz(key_, "one", "1"), ERROR_SUCCESS);
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(key_, "Made\\InBatch", KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    EXPECT_EQ(RegQueryValueEx(key_, "one", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key_, "Made\\InBatch", KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    // Ending without Commit() committed: another process sees it, and the
    // store takes the next write.
    EXPECT_EQ(SetSz(key_, "after", "3"), ERROR_SUCCESS);
    // The forked child reads only what is in the store, so finding both one and after shows they
    // were committed.
    const pid_t child = fork();
    if (child == 0) {
        platform::UseMachine(platform::MachineDir());  // a connection of its own
        HKEY k = nullptr;
        const bool seen =
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", KEY_READ, &k) == ERROR_SUCCESS &&
            RegQueryValueEx(k, "one", nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            RegQueryValueEx(k, "after", nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        _exit(seen ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Text of value name under key, or "<error N>".
std::string Text(HKEY key, const char* name) {
    // The size is one less than the buffer, so the zeroed last byte ends the string even for data
    // with no NUL of its own.
    char buffer[64] = {};
    DWORD size = sizeof buffer - 1;
    const LONG e = RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    return e == ERROR_SUCCESS ? std::string(buffer) : "<error " + std::to_string(e) + ">";
}

// The loop runs twice: first in a batch inside a snapshot, then in a snapshot alone. In both
// passes, reads follow this process's own writes and deletes at once, and a deny stops writes at
// once.
TEST_F(Registry, ReadsInsideABatchOrSnapshotFollowTheWritesOfTheProcess) {
    ASSERT_EQ(SetSz(key_, "v", "old"), ERROR_SUCCESS);
    HKEY doomed = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key_, "Doomed", KEY_ALL_ACCESS, &doomed), ERROR_SUCCESS);
    ASSERT_EQ(SetSz(doomed, "w", "x"), ERROR_SUCCESS);
    for (const bool inBatch : {true, false}) {
        SCOPED_TRACE(inBatch ? "batch" : "snapshot");
        platform::RegistrySnapshot snapshot;
        std::optional<platform::RegistryBatch> batch;
        if (inBatch) batch.emplace();
        // The first pass finds old and leaves v as new. Its batch is destroyed at the end of the
        // loop body, before the snapshot, so the second pass starts from new.
        EXPECT_EQ(Text(key_, "v"), inBatch ? "old" : "new");
        ASSERT_EQ(SetSz(key_, "v", "new"), ERROR_SUCCESS);
        EXPECT_EQ(Text(key_, "v"), "new");
        EXPECT_EQ(RegDeleteValue(key_, "v"), ERROR_SUCCESS);
        EXPECT_EQ(Text(key_, "v"), "<error 2>");
        EXPECT_EQ(RegDeleteValue(key_, "v"), ERROR_FILE_NOT_FOUND);
        ASSERT_EQ(SetSz(key_, "v", "new"), ERROR_SUCCESS);

        HKEY made = nullptr;
        // Each pass uses a different name, because the key made in the first pass stays in the
        // store.
        const std::string name = inBatch ? "Made1" : "Made2";
        EXPECT_EQ(RegOpenKeyEx(key_, name.c_str(), KEY_READ, &made), ERROR_FILE_NOT_FOUND);
        ASSERT_EQ(RegCreateKeyEx(key_, name.c_str(), KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
        RegCloseKey(made);
        ASSERT_EQ(RegOpenKeyEx(key_, name.c_str(), KEY_READ, &made), ERROR_SUCCESS);
        RegCloseKey(made);

        // Only the first pass deletes Doomed; a second pass would find it gone.
        if (inBatch) {
            EXPECT_EQ(Text(doomed, "w"), "x");
            ASSERT_EQ(RegDeleteValue(doomed, "w"), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteKey(key_, "Doomed"), ERROR_SUCCESS);
            EXPECT_EQ(Text(doomed, "w"), "<error " + std::to_string(ERROR_KEY_DELETED) + ">");
            EXPECT_EQ(RegDeleteValue(doomed, "w"), ERROR_KEY_DELETED);
        }

        // The deny is set and lifted while the batch or snapshot is open, and the refused writes
        // leave v as new.
        ASSERT_EQ(platform::DenyRegistryWrites("HKLM\\SOFTWARE\\Test", true), ERROR_SUCCESS);
        EXPECT_EQ(SetSz(key_, "v", "denied"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteValue(key_, "v"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(Text(key_, "v"), "new");
        ASSERT_EQ(platform::DenyRegistryWrites("HKLM\\SOFTWARE\\Test", false), ERROR_SUCCESS);
        EXPECT_EQ(SetSz(key_, "v", "new"), ERROR_SUCCESS);
    }
    RegCloseKey(doomed);
}

// Inside one snapshot, a batch's writes are visible while the batch is open. Once it is abandoned,
// the snapshot reads old again and finds no Made key.
TEST_F(Registry, AnAbandonedBatchLeavesNothingOfItsWritesToLaterReads) {
    ASSERT_EQ(SetSz(key_, "v", "old"), ERROR_SUCCESS);
    platform::RegistrySnapshot snapshot;
    EXPECT_EQ(Text(key_, "v"), "old");
    {
        platform::RegistryBatch batch;
        ASSERT_EQ(SetSz(key_, "v", "new"), ERROR_SUCCESS);
        HKEY made = nullptr;
        ASSERT_EQ(RegCreateKeyEx(key_, "Made", KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
        RegCloseKey(made);
        EXPECT_EQ(Text(key_, "v"), "new");
        batch.Abandon();
    }
    EXPECT_EQ(Text(key_, "v"), "old");
    HKEY made = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key_, "Made", KEY_READ, &made), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ThreadsTakingTurnsInSnapshotsEachSeeTheirOwnWrites) {
    constexpr int kRounds = 150;
    // Two threads each run 150 rounds, each round in a fresh snapshot: read the thread's own
    // value, write one more, and read that back. Each thread has its own failure count, so no
    // counter is shared, and each value must end at 150.
    auto worker = [this](const char* name, int* failures) {
        for (int round = 0; round < kRounds; ++round) {
            platform::RegistrySnapshot snapshot;
            DWORD value = 0;
            DWORD size = sizeof value;
            const LONG e =
                RegQueryValueEx(key_, name, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            // In the first round the value is missing and counts as 0, so the first write stores
            // 1.
            if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) ++*failures;
            const DWORD next = value + 1;
            if (RegSetValueEx(key_, name, REG_DWORD, reinterpret_cast<const BYTE*>(&next), 4) !=
                ERROR_SUCCESS)
                ++*failures;
            DWORD seen = 0;
            size = sizeof seen;
            if (RegQueryValueEx(key_, name, nullptr, reinterpret_cast<BYTE*>(&seen), &size) !=
                    ERROR_SUCCESS ||
                seen != next)
                ++*failures;
        }
    };
    int failuresA = 0;
    int failuresB = 0;
    std::thread a(worker, "a", &failuresA);
    std::thread b(worker, "b", &failuresB);
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    for (const char* name : {"a", "b"}) {
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_EQ(RegQueryValueEx(key_, name, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, static_cast<DWORD>(kRounds)) << name;
    }
}

// A write failed by an injected fault returns ERROR_CANTWRITE but does not spoil the batch.
// Commit() still succeeds and keeps the earlier write, and the failed write is absent.
TEST_F(Registry, FailedWriteInsideABatchLeavesTheRestToTheCaller) {
    platform::RegistryBatch batch;
    ASSERT_EQ(SetSz(key_, "kept", "1"), ERROR_SUCCESS);
    {
        EXPECT_FAULT_FIRES(fault, "registry.write");
        EXPECT_EQ(SetSz(key_, "lost", "2"), ERROR_CANTWRITE);
    }
    EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key_, "kept", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key_, "lost", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// One fault point, and the error that both calls must return while it is armed.
struct FaultCase {
    const char* point;
    LONG expected;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.point;
}

class RegistryFault : public Registry, public ::testing::WithParamInterface<FaultCase> {};

// Both calls are made while the fault is armed and must fail with the case's error. Afterwards
// neither call has left a value, and the same write succeeds.
TEST_P(RegistryFault, FailsTheCallWithItsError) {
    HKEY other = nullptr;
    {
        EXPECT_FAULT_FIRES(fault, GetParam().point, -1);
        EXPECT_EQ(SetSz(key_, "v", "x"), GetParam().expected);
        EXPECT_EQ(RegCreateKeyEx(key_, "NewKey", KEY_ALL_ACCESS, &other), GetParam().expected);
    }
    EXPECT_EQ(RegQueryValueEx(key_, "v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetSz(key_, "v", "x"), ERROR_SUCCESS);
}

// The instance name is the part after the dot, so registry.write gives write.
INSTANTIATE_TEST_SUITE_P(Points, RegistryFault,
                         ::testing::Values(FaultCase{"registry.write", ERROR_CANTWRITE},
                                           FaultCase{"registry.open", ERROR_CANTOPEN},
                                           FaultCase{"registry.busy", ERROR_BUSY}),
                         [](const auto& info) {
                             std::string n = info.param.point;
                             return n.substr(n.find('.') + 1);
                         });

}  // namespace
