// The suite's figures beside the raw mechanisms they rest on, measured in
// one run (bench/run.sh prints them as one table with their ratios):
//
//   ConnectedChannelGet      vs RawPingPong8204    a record read through a running
//   UnconnectedChannelGet    vs RawPingPong8204    wlsimd, connected and not
//   CurrentProfileSet        vs RawSqlite120Upserts  (WAL, synchronous=FULL)
//   InitializeProfiles99     vs RawSqlite110PointReads  (and ...Cold: after another
//                                                  process wrote to the store)
//   CfgtoolM                 vs MinClient          process spawns: wall time and
//                                                  the child's peak memory
//
// The API figures use the library's static core in this process against a
// wlsimd daemon on a temporary machine; the raw ping-pong runs between two
// processes as the daemon does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/daemon.h"
#include "support/temp_machine.h"
#include "wlapi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 8204;

// A temporary machine served by a wlsimd daemon for the whole run.
struct World {
    testsupport::TempMachine machine;
    const fs::path dir = machine.path();
    testsupport::Daemon daemon{
        SKYVANE_WLSIMD, {"--machine", dir.string(), "--scenario", "xp"}, dir};
    fs::path device;  // the adapter's device socket

    World() {
        setenv("SKYVANE_MACHINE", dir.c_str(), 1);  // for the programs the run spawns
        if (!daemon.Ready()) {
            std::fprintf(stderr, "wlsimd did not start: %s\n", daemon.ReadyLine().c_str());
            std::abort();
        }
        for (const auto& entry : fs::directory_iterator(dir / "Device")) device = entry.path();
        if (device.empty()) std::abort();
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// --- record reads through the daemon, and their raw baseline ---------------

void ConnectedChannelGet(benchmark::State& state) {
    TheWorld();
    if (WLConnect() != WL_SUCCESS) state.SkipWithError("WLConnect failed");
    int value = 0;
    for (auto _ : state) {
        if (WLChannelGet(&value) != WL_SUCCESS) state.SkipWithError("WLChannelGet failed");
    }
    WLDisconnect();
}
BENCHMARK(ConnectedChannelGet)->UseRealTime();

void UnconnectedChannelGet(benchmark::State& state) {
    TheWorld();
    int value = 0;
    for (auto _ : state) {
        if (WLChannelGet(&value) != WL_SUCCESS) state.SkipWithError("WLChannelGet failed");
    }
}
BENCHMARK(UnconnectedChannelGet)->UseRealTime();

// The request and answer sizes of the device transport (12- and 8-byte
// headers around the block), echoed by a second process.
void RawPingPong8204(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) std::abort();
    const pid_t peer = fork();
    if (peer < 0) std::abort();
    if (peer == 0) {
        close(fds[0]);
        std::vector<std::uint8_t> in(12 + kBlock), out(8 + kBlock);
        while (true) {
            const ssize_t n = recv(fds[1], in.data(), in.size(), 0);
            if (n <= 0) break;
            std::memcpy(out.data() + 8, in.data() + 12, kBlock);
            out[8] ^= 1;
            if (send(fds[1], out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<std::uint8_t> request(12 + kBlock), answer(8 + kBlock);
    for (auto _ : state) {
        if (send(fds[0], request.data(), request.size(), MSG_NOSIGNAL) < 0 ||
            recv(fds[0], answer.data(), answer.size(), 0) <= 0) {
            state.SkipWithError("ping-pong failed");
        }
        std::memcpy(request.data() + 12, answer.data() + 8, kBlock);
    }
    close(fds[0]);
    waitpid(peer, nullptr, 0);
}
BENCHMARK(RawPingPong8204)->UseRealTime();

// --- the profile store, and raw SQLite with the same durability -------------

// Every channel gives other texts too, so a store changes several values.
void SetFullProfile(int channel) {
    char name[] = "Office profile A";
    char ssid[] = "Skyvane-Office-A";
    name[sizeof name - 2] = static_cast<char>('A' + channel);
    ssid[sizeof ssid - 2] = static_cast<char>('A' + channel);
    WLCurrentProfileNameSet(name, sizeof name);
    WLCurrentProfileDesiredSSIDSet(ssid, sizeof ssid);
    WLCurrentProfileSSIDSet(ssid, sizeof ssid);
    WLCurrentProfileChannelSet(channel);
    WLCurrentProfilePortTypeSet(1);
    WLCurrentProfilePMEnabledSet(1);
    WLCurrentProfileCreateIBSSSet(0);
    WLCurrentProfileRadioStatusSet(1);
}

// Names profiles 1..count (each stored once).
void StoreProfiles(unsigned count) {
    if (WLInitializeProfiles() != WL_SUCCESS) std::abort();
    for (unsigned n = 1; n <= count; ++n) {
        unsigned first = 0;
        if (WLCurrentProfileGet(n) != WL_SUCCESS) std::abort();
        unsigned current = 0;
        WLCurrentProfileNumberGet(&current);
        if (current != n && (WLProfileIns(&first) != WL_SUCCESS || first != n)) std::abort();
        const std::string name = "Profile " + std::to_string(n);
        WLCurrentProfileNameSet(name.c_str(), static_cast<unsigned>(name.size() + 1));
        SetFullProfile(static_cast<int>(n % 14) + 1);
        WLCurrentProfileSet();
    }
}

void CurrentProfileSet(benchmark::State& state) {
    TheWorld();
    StoreProfiles(1);
    if (WLCurrentProfileGet(1) != WL_SUCCESS) state.SkipWithError("no profile 1");
    int channel = 1;
    for (auto _ : state) {
        state.PauseTiming();
        SetFullProfile(channel);
        channel = channel % 14 + 1;
        state.ResumeTiming();
        if (WLCurrentProfileSet() != WL_SUCCESS) state.SkipWithError("store failed");
    }
}
BENCHMARK(CurrentProfileSet)->UseRealTime();

void InitializeProfiles99(benchmark::State& state) {
    TheWorld();
    StoreProfiles(99);
    for (auto _ : state) {
        if (WLInitializeProfiles() != WL_SUCCESS) state.SkipWithError("initialise failed");
    }
    unsigned last = 0;
    if (WLNextProfileHandleGet(98, &last) != WL_SUCCESS || last != 99)
        state.SkipWithError("99 profiles were not stored");
}
BENCHMARK(InitializeProfiles99)->UseRealTime();

// The same after another process has written to the store, so nothing that
// earlier calls read can be reused.
void InitializeProfiles99Cold(benchmark::State& state) {
    TheWorld();
    StoreProfiles(99);
    sqlite3* other = nullptr;
    if (sqlite3_open((TheWorld().dir / "registry.db").c_str(), &other) != SQLITE_OK) std::abort();
    sqlite3_busy_timeout(other, 10000);
    sqlite3_stmt* touch = nullptr;
    if (sqlite3_prepare_v2(other, "INSERT OR REPLACE INTO machine(name, value) VALUES('bench', ?1)",
                           -1, &touch, nullptr) != SQLITE_OK)
        std::abort();
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_bind_int(touch, 1, static_cast<int>(++round));
        if (sqlite3_step(touch) != SQLITE_DONE) state.SkipWithError("the other writer failed");
        sqlite3_reset(touch);
        state.ResumeTiming();
        if (WLInitializeProfiles() != WL_SUCCESS) state.SkipWithError("initialise failed");
    }
    sqlite3_finalize(touch);
    sqlite3_close(other);
}
BENCHMARK(InitializeProfiles99Cold)->UseRealTime();

// A plain database shaped like the registry store, with its durability.
struct RawDb {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* read = nullptr;
    RawDb() {
        const fs::path path = TheWorld().dir / "raw.db";
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS key_values(key INTEGER NOT NULL, "
                     "name TEXT NOT NULL, name_folded TEXT NOT NULL, type INTEGER NOT NULL, "
                     "data BLOB NOT NULL, PRIMARY KEY(key, name_folded)) WITHOUT ROWID;",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO key_values(key, name, name_folded, type, data) "
                           "VALUES(?1, ?2, ?2, 1, ?3) ON CONFLICT(key, name_folded) "
                           "DO UPDATE SET type = excluded.type, data = excluded.data",
                           -1, &upsert, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT type, data FROM key_values WHERE key = ?1 AND name_folded = ?2",
                           -1, &read, nullptr);
        if (upsert == nullptr || read == nullptr) std::abort();
    }
    ~RawDb() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(read);
        sqlite3_close(db);
    }
    void Upsert(int key, const char* name, const std::string& data) {
        sqlite3_bind_int(upsert, 1, key);
        sqlite3_bind_text(upsert, 2, name, -1, SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
        sqlite3_reset(upsert);
    }
};

void RawSqlite120Upserts(benchmark::State& state) {
    RawDb raw;
    char name[16];
    std::string data = "Skyvane-Office.";
    unsigned round = 0;
    for (auto _ : state) {
        // Every round changes the data: SQLite skips rewriting a row whose
        // new content equals the old, and the transaction would write nothing.
        data[0] = static_cast<char>('A' + round++ % 26);
        sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 120; ++i) {
            std::snprintf(name, sizeof name, "VALUE%03d", i);
            raw.Upsert(1 + i / 24, name, data);
        }
        if (sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("commit failed");
    }
}
BENCHMARK(RawSqlite120Upserts)->UseRealTime();

void RawSqlite110PointReads(benchmark::State& state) {
    RawDb raw;
    char name[16];
    sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < 110; ++i) {
        std::snprintf(name, sizeof name, "VALUE%03d", i);
        raw.Upsert(100 + i, name, "Profile name");
    }
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    std::uint8_t buffer[256];
    for (auto _ : state) {
        for (int i = 0; i < 110; ++i) {
            std::snprintf(name, sizeof name, "VALUE%03d", i);
            sqlite3_bind_int(raw.read, 1, 100 + i);
            sqlite3_bind_text(raw.read, 2, name, -1, SQLITE_STATIC);
            if (sqlite3_step(raw.read) != SQLITE_ROW) state.SkipWithError("read failed");
            const int n = sqlite3_column_bytes(raw.read, 1);
            std::memcpy(buffer, sqlite3_column_blob(raw.read, 1),
                        static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer);
            benchmark::DoNotOptimize(buffer);
            sqlite3_reset(raw.read);
        }
    }
}
BENCHMARK(RawSqlite110PointReads)->UseRealTime();

// --- programs: wall time and the child's peak memory ------------------------

// Spawns argv with its output thrown away and waits; true when it exited 0.
bool SpawnAndWait(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc == 0 && output != nullptr) {
        char buffer[256];
        ssize_t n = 0;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) output->append(buffer, n);
    }
    close(out[0]);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times spawns of args; the counter peak_kib is the program's peak resident
// set (median of a few runs through bench_peak_probe, which is small enough
// not to count itself).
void RunProgram(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!SpawnAndWait(args)) state.SkipWithError((args[0] + " failed").c_str());
    }
    std::vector<long> peaks;
    std::vector<std::string> probe{SKYVANE_PEAK_PROBE};
    probe.insert(probe.end(), args.begin(), args.end());
    for (int i = 0; i < 5; ++i) {
        std::string out;
        if (SpawnAndWait(probe, &out)) peaks.push_back(std::atol(out.c_str()));
    }
    std::sort(peaks.begin(), peaks.end());
    state.counters["peak_kib"] = peaks.empty() ? 0 : static_cast<double>(peaks[peaks.size() / 2]);
}

void CfgtoolM(benchmark::State& state) {
    TheWorld();
    RunProgram(state, {SKYVANE_CFGTOOL48, "M"});
}
BENCHMARK(CfgtoolM)->UseRealTime()->Iterations(40);

void MinClient(benchmark::State& state) {
    const World& world = TheWorld();
    RunProgram(state,
               {SKYVANE_MIN_CLIENT, (world.dir / "registry.db").string(), world.device.string()});
}
BENCHMARK(MinClient)->UseRealTime()->Iterations(40);

}  // namespace
