// The registry shared by several processes, and a store that is damaged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/atoms.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "support/temp_machine.h"

using namespace win;

namespace {

// Runs body in a child process; its result is the exit code.
pid_t Spawn(const std::function<int()>& body) {
    // fork copies the whole test process, so body runs in the child on the parent's memory as it
    // was at the fork; _exit skips the static destructors and gtest teardown that the child would
    // otherwise run a second time.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// Turns the child's end into one integer: its exit code when it exited, 128 plus the signal number
// when a signal ended it (SIGKILL, 9, gives 137), and -1 when waitpid did not reap this pid.
int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Creates the key under HKEY_LOCAL_MACHINE when it is missing and opens it otherwise; any error
// becomes nullptr, so callers test one value.
HKEY Open(const char* path) {
    HKEY key = nullptr;
    return RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS
               ? key
               : nullptr;
}

// Writes the four bytes of v as a REG_DWORD, the only size the registry takes for that type.
LONG SetDword(HKEY key, const char* name, DWORD v) {
    return RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// size starts at 4, the capacity of *v; the type is fetched but not checked, and callers treat
// ERROR_FILE_NOT_FOUND as a start from 0.
LONG GetDword(HKEY key, const char* name, DWORD* v) {
    DWORD size = 4, type = 0;
    return RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(v), &size);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two processes each write 40 values of their own and 40 values that both of them write, and each
// bumps one shared counter 30 times. A lost write would leave the value count short, and two
// interleaved increments would leave the counter short.
TEST(RegistryProcesses, ConcurrentWritersLoseNoWrite) {
    testsupport::TempMachine machine;
    constexpr int kValues = 40, kIncrements = 30;
    // writer(id) builds the body of one child. The inner lambda captures id by value, so each
    // child keeps its own id. Exit codes 10 to 15 name the step that failed.
    auto writer = [&](int id) {
        return [=] {
            HKEY key = Open("SOFTWARE\\Shared");
            if (key == nullptr) return 10;
            for (int i = 0; i < kValues; ++i) {
                const std::string own = "p" + std::to_string(id) + "_" + std::to_string(i);
                if (SetDword(key, own.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 11;
                if (SetDword(key, ("same_" + std::to_string(i)).c_str(), static_cast<DWORD>(id)) !=
                    ERROR_SUCCESS)
                    return 12;
                if (i < kIncrements) {
                    // Read-modify-write: only a batch keeps the other process out between the two.
                    platform::RegistryBatch batch;
                    DWORD counter = 0;
                    LONG e = GetDword(key, "Counter", &counter);
                    if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return 13;
                    if (SetDword(key, "Counter", counter + 1) != ERROR_SUCCESS) return 14;
                    if (batch.Commit() != ERROR_SUCCESS) return 15;
                }
            }
            RegCloseKey(key);
            return 0;
        };
    };
    // Both children start at once, so their writes overlap in time.
    pid_t a = Spawn(writer(1));
    pid_t b = Spawn(writer(2));
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    HKEY key = Open("SOFTWARE\\Shared");
    ASSERT_NE(key, nullptr);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
    // Each process writes 40 values named p<id>_<i>, both write the 40 same_<i> values, and there
    // is one Counter: 2*40 + 40 + 1 = 121, which is 3 * kValues + 1.
    EXPECT_EQ(values, static_cast<DWORD>(3 * kValues + 1));
    // Each process's own values must hold their index. The shared same_<i> values are not checked,
    // because either process may have written last.
    for (int id = 1; id <= 2; ++id) {
        for (int i = 0; i < kValues; ++i) {
            DWORD v = 99;
            ASSERT_EQ(
                GetDword(key, ("p" + std::to_string(id) + "_" + std::to_string(i)).c_str(), &v),
                ERROR_SUCCESS);
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
    DWORD counter = 0;
    EXPECT_EQ(GetDword(key, "Counter", &counter), ERROR_SUCCESS);
    // Two processes each add 1 thirty times. The total of 60 holds only if no increment read a
    // value that the other process then overwrote.
    EXPECT_EQ(counter, static_cast<DWORD>(2 * kIncrements));
    RegCloseKey(key);
}

// The child commits Before = 1 and then opens a batch. Inside it, it changes Before, adds During
// and a two-level key, signals the parent over the pipe, and waits to be killed. Nothing of the
// batch may survive.
TEST(RegistryProcesses, KilledInsideABatchLeavesEarlierValuesWhole) {
    testsupport::TempMachine machine;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = Spawn([&] {
        HKEY key = Open("SOFTWARE\\Profile");
        if (key == nullptr || SetDword(key, "Before", 1) != ERROR_SUCCESS) return 10;
        platform::RegistryBatch batch;
        SetDword(key, "Before", 2);
        SetDword(key, "During", 3);
        // Half and Way are both new, so the batch creates two keys; the check below expects even
        // the first of them to be gone.
        HKEY half = Open("SOFTWARE\\Profile\\Half\\Way");
        SetDword(half, "Deep", 4);
        if (write(ready[1], "x", 1) != 1) return 11;
        // pause() returns only for a handled signal, so SIGKILL ends the child here with the batch
        // still open.
        pause();
        return 12;
    });
    char c;
    // Blocks until the child has made all its batch writes, so the kill lands inside the batch.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    EXPECT_EQ(Wait(child), 128 + SIGKILL);
    close(ready[0]);
    close(ready[1]);

    // The store must still pass its health check: the call returns an empty string here, unlike
    // for the damaged stores of CorruptRegistry.
    EXPECT_EQ(platform::RegistryHealth(), "");
    HKEY key = Open("SOFTWARE\\Profile");
    ASSERT_NE(key, nullptr);
    DWORD v = 0;
    EXPECT_EQ(GetDword(key, "Before", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(GetDword(key, "During", &v), ERROR_FILE_NOT_FOUND);
    HKEY half = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key, "Half", KEY_READ, &half), ERROR_FILE_NOT_FOUND);
    // A write after the kill must succeed, so the store still takes writes.
    EXPECT_EQ(SetDword(key, "After", 5), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The child holds an uncommitted batch for 400 ms. The parent's write in that time must wait for
// the child and then succeed, not return an error.
TEST(RegistryProcesses, AWriterWaitsForAnotherProcessInsteadOfFailing) {
    testsupport::TempMachine machine;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = Spawn([&] {
        HKEY key = Open("SOFTWARE\\Busy");
        // Open runs before the batch, so SOFTWARE\Busy exists outside it.
        platform::RegistryBatch batch;
        if (SetDword(key, "Child", 1) != ERROR_SUCCESS) return 10;
        if (write(ready[1], "x", 1) != 1) return 11;
        usleep(400 * 1000);
        return batch.Commit() == ERROR_SUCCESS ? 0 : 12;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    HKEY key = Open("SOFTWARE\\Busy");
    ASSERT_NE(key, nullptr);
    // Issued while the child still sleeps, so this write overlaps the held batch.
    EXPECT_EQ(SetDword(key, "Parent", 2), ERROR_SUCCESS);
    EXPECT_EQ(Wait(child), 0);
    DWORD v = 0;
    // The child's value is present, so its batch committed even though the parent wrote in the
    // meantime.
    EXPECT_EQ(GetDword(key, "Child", &v), ERROR_SUCCESS);
    RegCloseKey(key);
    close(ready[0]);
    close(ready[1]);
}

// Both children block on the pipe, then point at the same missing directory and build the machine
// at the same time. Each must succeed, and the machine they leave must be complete.
TEST(RegistryProcesses, TwoProcessesCreatingOneMachineBothSucceed) {
    testsupport::TempMachine scratch;
    const auto dir = scratch.path() / "fresh";
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    auto create = [&] {
        char c;
        if (read(go[0], &c, 1) != 1) return 10;
        platform::UseMachine(dir);
        std::string error;
        if (platform::EnsureMachine(&error)) return 0;
        std::fprintf(stderr, "creating the machine failed: %s\n", error.c_str());
        return 11;
    };
    pid_t a = Spawn(create);
    pid_t b = Spawn(create);
    // Two bytes release both children, one byte each, so they start as close together as the pipe
    // allows.
    ASSERT_EQ(write(go[1], "xx", 2), 2);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);
    close(go[0]);
    close(go[1]);

    // The parent checks the machine the children built: the version call succeeds, CurrentVersion
    // holds exactly 5 values, and the three directories exist.
    platform::UseMachine(dir);
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(GetVersionEx(&info));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(values, 5u);
    RegCloseKey(key);
    for (const char* sub : {"windows/system32", "Device", "DosDevices"})
        EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
    // Points the process back at the scratch machine, which holds dir.
    platform::UseMachine(scratch.path());
}

TEST(RegistryStore, OtherUsersCannotWriteIt) {
    // umask(0) keeps the process mask from clearing group and other write bits, so any 022 bits
    // seen come from the modes the code chose itself. The mask is restored once the machine has
    // gone out of scope.
    const mode_t old = umask(0);
    {
        testsupport::TempMachine machine;
        struct stat st {};
        ASSERT_EQ(stat((machine.path() / "registry.db").c_str(), &st), 0);
        // 022 selects the group and other write bits; printing the mode in octal shows which of
        // them were set.
        EXPECT_EQ(st.st_mode & 022, 0u) << std::oct << st.st_mode;
        ASSERT_EQ(stat((machine.path() / "DosDevices").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 022, 0u) << std::oct << st.st_mode;
    }
    umask(old);
}

// One key path for the deny test, and whether it lies below the denied key.
struct DenyCase {
    const char* path;
    bool denied;
};

// Handles are opened and written before the deny, so the test shows that the rule is checked at
// each write, not when a handle is opened. A forked child inherits both the handle and the rule.
TEST(RegistryDenied, WritesBelowADeniedKeyFailEvenForRootAndOtherProcesses) {
    testsupport::TempMachine machine;
    // The rows are the denied key itself, a deeper key spelled in other case, a sibling whose name
    // only starts with Locked, the parent, and a key of the same name under SYSTEM.
    const DenyCase cases[] = {
        {"SOFTWARE\\Locked", true},     {"software\\LOCKED\\Deeper", true},
        {"SOFTWARE\\LockedNot", false}, {"SOFTWARE", false},
        {"SYSTEM\\Locked", false},
    };
    std::vector<HKEY> handles;
    for (const auto& c : cases) {
        handles.push_back(Open(c.path));
        ASSERT_NE(handles.back(), nullptr);
        ASSERT_EQ(SetDword(handles.back(), "v", 1), ERROR_SUCCESS);
    }
    // The deny is set with the spelling HKLM\Software\Locked, which differs in case and prefix
    // from the paths that created the keys.
    ASSERT_EQ(platform::DenyRegistryWrites("HKLM\\Software\\Locked", true), ERROR_SUCCESS);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.path);
        const LONG want = c.denied ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
        EXPECT_EQ(SetDword(handles[i], "v", 2), want);
        EXPECT_EQ(RegDeleteValue(handles[i], "v"), want);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.path, KEY_WRITE, &key), want);
        if (key != nullptr) RegCloseKey(key);
        EXPECT_EQ(RegCreateKeyEx(handles[i], "New", KEY_ALL_ACCESS, &key), want);
        if (key != nullptr) RegCloseKey(key);
        // Reads stay allowed under a deny. v is still there only when its delete above was
        // refused, so the read succeeds exactly for the denied rows.
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.path, KEY_READ, &key), ERROR_SUCCESS);
        DWORD v = 0;
        EXPECT_EQ(GetDword(key, "v", &v) == ERROR_SUCCESS, c.denied);
        RegCloseKey(key);
        // The child writes through a handle opened by the parent; it exits 1 when refused and 0
        // when allowed.
        pid_t child = Spawn(
            [&] { return SetDword(handles[i], "fromChild", 3) == ERROR_ACCESS_DENIED ? 1 : 0; });
        EXPECT_EQ(Wait(child), c.denied ? 1 : 0);
    }
    // Deleting a key below the denied one is refused too.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked\\Deeper"), ERROR_ACCESS_DENIED);
    // The deny is lifted with a path that has no HKLM prefix, and it must reach the same rule,
    // since the first handle writes again afterwards.
    ASSERT_EQ(platform::DenyRegistryWrites("SOFTWARE\\Locked", false), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(handles[0], "v", 4), ERROR_SUCCESS);
    for (HKEY k : handles) RegCloseKey(k);
}

// One way to damage the store file, and the error that every registry call must then return.
struct CorruptCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    LONG expected;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

// Overwrites count bytes in place, starting at offset at, with a fixed pattern. Byte i is 0x5a XOR
// (i * 31) cut to a char, so i = 0 gives 0x5a and i = 1 gives 0x45.
void Overwrite(const std::filesystem::path& path, std::streamoff at, std::size_t count) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    for (std::size_t i = 0; i < count; ++i) f.put(static_cast<char>(0x5a ^ (i * 31)));
}

const CorruptCase kCorruptions[] = {
    {"Garbage",
     [](const auto& p) {
         // Replaces every byte of the file and keeps its size.
         Overwrite(p, 0, static_cast<std::size_t>(std::filesystem::file_size(p)));
     },
     ERROR_BADDB},
    {"DamagedHeader", [](const auto& p) { Overwrite(p, 0, 16); }, ERROR_BADDB},
    {"DamagedPages", [](const auto& p) { Overwrite(p, 4096 + 8, 3000); }, ERROR_BADDB},
    {"ForeignDatabase",
     [](const auto& p) {
         // A valid SQLite file that holds only an unrelated table must still be rejected as a bad
         // registry.
         std::filesystem::remove(p);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1);", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
     },
     ERROR_BADDB},
    {"Directory",
     [](const auto& p) {
         // A directory in place of the file cannot be opened at all, so this case expects
         // ERROR_CANTOPEN rather than ERROR_BADDB.
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
     },
     ERROR_CANTOPEN},
};

class CorruptRegistry : public ::testing::TestWithParam<CorruptCase> {};

// With the store damaged, each registry call below fails with the case's error, the machine is not
// rebuilt over the store, and the damaged bytes stay as they were.
TEST_P(CorruptRegistry, EveryCallFailsAndNothingIsOverwritten) {
    testsupport::TempMachine machine;
    const auto db = machine.path() / "registry.db";
    platform::UseMachine(machine.path());  // closes the store, folding the WAL into the file
    ASSERT_FALSE(std::filesystem::exists(machine.path() / "registry.db-wal"));
    GetParam().damage(db);
    // A directory has no bytes to compare, so before stays empty and the comparison below is
    // skipped.
    const std::string before = std::filesystem::is_regular_file(db) ? ReadFile(db) : "";

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, &key), GetParam().expected);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", KEY_ALL_ACCESS, &key),
              GetParam().expected);
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr),
              GetParam().expected);
    const DWORD v = 1;
    EXPECT_EQ(
        RegSetValueEx(HKEY_LOCAL_MACHINE, "x", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
        GetParam().expected);
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The version query and the atom table are expected to fail as well, so each of them depends
    // on the store.
    EXPECT_FALSE(GetVersionEx(&info));
    EXPECT_EQ(GlobalAddAtom("atom"), 0);
    EXPECT_NE(platform::RegistryHealth(), "");
    std::string error;
    // EnsureMachine must refuse rather than recreate the store, and it must say why.
    EXPECT_FALSE(platform::EnsureMachine(&error));
    EXPECT_FALSE(error.empty());

    if (!before.empty()) {
        EXPECT_TRUE(ReadFile(db) == before) << "the damaged store was changed";
    }
    // Only the Directory case leaves a directory at db, and it must still be one.
    EXPECT_EQ(std::filesystem::is_directory(db), std::string(GetParam().name) == "Directory");
}

// Each instance is named after its case, such as
// Damage/CorruptRegistry.EveryCallFailsAndNothingIsOverwritten/Garbage.
INSTANTIATE_TEST_SUITE_P(Damage, CorruptRegistry, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// A child process that waits for the word before running body. A test that
// fails before Run() still ends the child: it reads end of file and exits.
class Gated {
  public:
    explicit Gated(const std::function<int()>& body) {
        if (pipe(go_) != 0) std::abort();
        pid_ = Spawn([&] {
            // The child closes its own copy of the write end. Otherwise the read below could never
            // see end of file, because that end would stay open in the child itself.
            close(go_[1]);
            char c;
            if (read(go_[0], &c, 1) != 1) return 20;
            return body();
        });
        // The parent keeps only the write end, so a byte or a close on it is the one event the
        // child waits for.
        close(go_[0]);
    }
    // When Run() was never called, the pipe is closed unsent; the child reads end of file, returns
    // 20, and is reaped here.
    ~Gated() {
        if (pid_ > 0) Finish(false);
    }
    Gated(const Gated&) = delete;
    Gated& operator=(const Gated&) = delete;
    // Lets the child run and returns its exit code.
    int Run() { return Finish(true); }

  private:
    // Sends the byte only when go is set, and closes the write end either way so the child wakes
    // in both cases, then reaps the child. Setting pid_ to -1 stops the destructor from waiting
    // again. If the byte could not be sent, the result is -1 whatever the child returned.
    int Finish(bool go) {
        const bool sent = !go || write(go_[1], "x", 1) == 1;
        close(go_[1]);
        const int code = Wait(pid_);
        pid_ = -1;
        return sent ? code : -1;
    }
    int go_[2];
    pid_t pid_ = -1;
};

// A machine whose SOFTWARE\Snap holds V = 1.
class RegistrySnapshots : public ::testing::Test {
  protected:
    // SetUp runs after machine_ has been built, so SOFTWARE\Snap is made in this test's own
    // machine.
    void SetUp() override {
        key_ = Open("SOFTWARE\\Snap");
        ASSERT_NE(key_, nullptr);
        ASSERT_EQ(SetDword(key_, "V", 1), ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key_); }

    testsupport::TempMachine machine_;
    HKEY key_ = nullptr;
};

// Inside one snapshot, this process keeps seeing V = 1, no Later key and a readable Doomed key,
// even after another process has changed all three and exited. A snapshot taken afterwards shows
// all three changes.
TEST_F(RegistrySnapshots, ShowOneStateWhileAnotherProcessWritesAndTheNextShowsItsWrites) {
    HKEY doomed = Open("SOFTWARE\\Snap\\Doomed");
    ASSERT_NE(doomed, nullptr);
    ASSERT_EQ(SetDword(doomed, "W", 1), ERROR_SUCCESS);
    Gated writer([] {
        HKEY k = Open("SOFTWARE\\Snap");
        if (k == nullptr || SetDword(k, "V", 2) != ERROR_SUCCESS) return 10;
        HKEY later = Open("SOFTWARE\\Snap\\Later");
        if (later == nullptr) return 11;
        return RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Doomed") == ERROR_SUCCESS ? 0 : 12;
    });
    DWORD v = 0;
    HKEY probe = nullptr;
    {
        platform::RegistrySnapshot snapshot;
        ASSERT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
        EXPECT_EQ(v, 1u);
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Later", KEY_READ, &probe),
                  ERROR_FILE_NOT_FOUND);
        // writer.Run() returns only after the child has exited, so the child's writes are complete
        // while the snapshot is still open.
        ASSERT_EQ(writer.Run(), 0);  // commits while the snapshot is open
        EXPECT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
        EXPECT_EQ(v, 1u);
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Later", KEY_READ, &probe),
                  ERROR_FILE_NOT_FOUND);
        // The child deleted Doomed, yet its handle still reads W inside the snapshot.
        EXPECT_EQ(GetDword(doomed, "W", &v), ERROR_SUCCESS);
    }
    platform::RegistrySnapshot next;
    EXPECT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Later", KEY_READ, &probe),
              ERROR_SUCCESS);
    RegCloseKey(probe);
    // Outside the first snapshot, the handle on the deleted key answers ERROR_KEY_DELETED.
    EXPECT_EQ(GetDword(doomed, "W", &v), ERROR_KEY_DELETED);
    RegCloseKey(doomed);
}

// Writes made inside a snapshot are seen by this process at once and are committed at once, so
// another process finds them before the snapshot ends.
TEST_F(RegistrySnapshots, OwnWritesAreSeenAtOnceAndCommittedForOthers) {
    Gated reader([] {
        // Open creates Mine when it is missing, so the child passes only if Mine already holds V =
        // 3; a key made here would have no V and give 10.
        HKEY k = Open("SOFTWARE\\Snap\\Mine");
        DWORD v = 0;
        if (k == nullptr || GetDword(k, "V", &v) != ERROR_SUCCESS) return 10;
        return v == 3 ? 0 : 11;
    });
    platform::RegistrySnapshot snapshot;
    DWORD v = 0;
    HKEY mine = nullptr;
    ASSERT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Mine", KEY_READ, &mine),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDword(key_, "V", 3), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 3u);
    mine = Open("SOFTWARE\\Snap\\Mine");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(SetDword(mine, "V", 3), ERROR_SUCCESS);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Mine", KEY_READ, &again),
              ERROR_SUCCESS);
    RegCloseKey(again);
    EXPECT_EQ(reader.Run(), 0);  // another process sees them before the snapshot ends
    {
        // A batch that ends without Commit() keeps its writes, so the read after it sees 4.
        platform::RegistryBatch batch;
        ASSERT_EQ(SetDword(key_, "V", 4), ERROR_SUCCESS);
    }
    EXPECT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 4u);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Mine"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Snap\\Mine", KEY_READ, &again),
              ERROR_FILE_NOT_FOUND);
    // The handle opened before the delete now answers ERROR_KEY_DELETED.
    EXPECT_EQ(GetDword(mine, "V", &v), ERROR_KEY_DELETED);
    RegCloseKey(mine);
}

// The snapshot belongs to this thread only. After another process sets V = 2, a fresh thread reads
// 2 even though this thread's snapshot began at V = 1.
TEST_F(RegistrySnapshots, AnotherThreadOfTheProcessReadsTheStoreAsItIs) {
    Gated writer([] {
        HKEY k = Open("SOFTWARE\\Snap");
        return k != nullptr && SetDword(k, "V", 2) == ERROR_SUCCESS ? 0 : 10;
    });
    platform::RegistrySnapshot snapshot;
    DWORD v = 0;
    // V is read before the writer runs, so the snapshot has already seen 1.
    ASSERT_EQ(GetDword(key_, "V", &v), ERROR_SUCCESS);
    ASSERT_EQ(writer.Run(), 0);
    DWORD seen = 0;
    // e starts as a failure code so that a read which never ran cannot pass; the thread is joined
    // before e and seen are checked.
    LONG e = ERROR_GEN_FAILURE;
    std::thread([&] { e = GetDword(key_, "V", &seen); }).join();
    EXPECT_EQ(e, ERROR_SUCCESS);
    EXPECT_EQ(seen, 2u);
}

}  // namespace
