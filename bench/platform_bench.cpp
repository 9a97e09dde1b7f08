// What the platform layer costs over the raw mechanisms below it: registry
// point reads and single-value writes against the same done with plain
// SQLite calls (same schema shape, same durability: WAL, synchronous=FULL),
// and a device round trip of an 8204-byte block against a raw
// SOCK_SEQPACKET ping-pong of the same sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace {

using namespace win;

// Size of the block every device round trip carries; the raw ping-pong wraps it in a 12-byte
// request header and an 8-byte answer header.
constexpr DWORD kBlock = 8204;
// Control code sent in both device round trips; Echo never looks at the code, so the handler
// answers it like any other.
constexpr DWORD kEcho = 0x00220004;

// One temporary machine for the whole run.
struct BenchMachine {
    std::filesystem::path dir;
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer and
    // dir is taken from it only after the call. The platform is pointed at dir before
    // EnsureMachine, which then prepares that directory.
    BenchMachine() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skyvane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        platform::UseMachine(dir);
        if (!platform::EnsureMachine()) std::abort();
    }
    // Points the platform at a path inside dir that is never created before removing the whole
    // tree, so the removed directory is no longer the machine in use.
    ~BenchMachine() {
        platform::UseMachine(dir / "gone");
        std::filesystem::remove_all(dir);
    }
};

// Built on the first call and destroyed at exit; each benchmark reaches it, directly or through
// BenchKey, before any registry or device call.
BenchMachine& Machine() {
    static BenchMachine machine;
    return machine;
}

// Creates or opens the benchmark key and rewrites Description on every call, so each benchmark
// starts from the same value. The caller owns the returned key and must close it with RegCloseKey.
HKEY BenchKey() {
    Machine();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Skyvane\\Bench", KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        std::abort();
    // sizeof includes the terminating NUL, so the stored REG_SZ holds 32 bytes, the same text
    // RawDb seeds.
    const char text[] = "a value of a typical length....";
    RegSetValueEx(key, "Description", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    return key;
}

// A plain SQLite database shaped like the registry store.
struct RawDb {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    // Opens raw.db in the machine directory with the registry store's durability (WAL,
    // synchronous=FULL). INSERT OR REPLACE seeds key 7 / DESCRIPTION, so the seed can be repeated
    // each time a RawDb is built over the same file in one run.
    RawDb() {
        const auto path = Machine().dir / "raw.db";
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
            "CREATE TABLE IF NOT EXISTS key_values(key INTEGER NOT NULL, name TEXT NOT NULL, "
            "name_folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
            "PRIMARY KEY(key, name_folded)) WITHOUT ROWID;"
            "INSERT OR REPLACE INTO key_values VALUES(7, 'Description', 'DESCRIPTION', 1, "
            "'a value of a typical length....');",
            nullptr, nullptr, nullptr);
        // ?1 is the key and ?2 the folded name; column 1 of the result is the data.
        sqlite3_prepare_v2(db,
                           "SELECT type, data FROM key_values WHERE key = ?1 AND name_folded = ?2",
                           -1, &read, nullptr);
        // On a clash of (key, name_folded) only type and data change, so the stored name keeps its
        // first spelling.
        sqlite3_prepare_v2(
            db,
            "INSERT INTO key_values(key, name, name_folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, name_folded) DO UPDATE SET type = excluded.type, data = "
            "excluded.data",
            -1, &write, nullptr);
    }
    // Statements are finalized before the connection closes; sqlite3_close refuses to close while
    // prepared statements remain.
    ~RawDb() {
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
};

void RegistryPointRead(benchmark::State& state) {
    HKEY key = BenchKey();
    BYTE data[64];
    for (auto _ : state) {
        // size is reset to the whole buffer every round because it is passed by pointer and may
        // come back holding the value's length.
        DWORD type = 0, size = sizeof data;
        if (RegQueryValueEx(key, "Description", &type, data, &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data);
    }
    RegCloseKey(key);
}
BENCHMARK(RegistryPointRead);

// Bind, step, copy the blob and reset each round: the plain-SQLite counterpart of one
// RegQueryValueEx on the seeded row.
void RawSqlitePointRead(benchmark::State& state) {
    RawDb raw;
    BYTE data[64];
    for (auto _ : state) {
        sqlite3_bind_int64(raw.read, 1, 7);
        sqlite3_bind_text(raw.read, 2, "DESCRIPTION", -1, SQLITE_STATIC);
        if (sqlite3_step(raw.read) != SQLITE_ROW) state.SkipWithError("read failed");
        const int n = sqlite3_column_bytes(raw.read, 1);
        std::memcpy(data, sqlite3_column_blob(raw.read, 1), static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(data);
        // Returns the statement to its start so the next round's step runs the query again.
        sqlite3_reset(raw.read);
    }
}
BENCHMARK(RawSqlitePointRead);

void RegistryWrite(benchmark::State& state) {
    HKEY key = BenchKey();
    DWORD v = 0;
    for (auto _ : state) {
        // Bumping v every round means each write stores a value different from the one before.
        ++v;
        if (RegSetValueEx(key, "Counter", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
            ERROR_SUCCESS) {
            state.SkipWithError("write failed");
        }
    }
    RegCloseKey(key);
}
BENCHMARK(RegistryWrite);

// With no explicit transaction, each step commits on its own, so every round pays a full WAL
// commit under synchronous=FULL. SQLITE_TRANSIENT makes SQLite copy v at bind time.
void RawSqliteWrite(benchmark::State& state) {
    RawDb raw;
    DWORD v = 0;
    for (auto _ : state) {
        ++v;
        sqlite3_bind_int64(raw.write, 1, 7);
        sqlite3_bind_text(raw.write, 2, "Counter", -1, SQLITE_STATIC);
        sqlite3_bind_text(raw.write, 3, "COUNTER", -1, SQLITE_STATIC);
        sqlite3_bind_int(raw.write, 4, 4);
        sqlite3_bind_blob(raw.write, 5, &v, 4, SQLITE_TRANSIENT);
        if (sqlite3_step(raw.write) != SQLITE_DONE) state.SkipWithError("write failed");
        sqlite3_reset(raw.write);
    }
}
BENCHMARK(RawSqliteWrite);

// Flips the low bit of the first output byte and reports the whole output buffer as returned,
// whatever the input. It needs a non-empty output buffer, because output[0] is indexed unchecked.
std::uint32_t Echo(platform::DeviceRequest& r) {
    r.output[0] ^= 1;
    r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
    return 0;
}

// Publishes an NT device name, maps the DOS name WLBENCH onto it so \\.\WLBENCH can be opened, and
// serves requests on a jthread. serve is declared after server, so it is destroyed first: its
// destructor requests stop and joins before the server goes away.
void DeviceRoundTrip8204(benchmark::State& state) {
    Machine();
    platform::DeviceServer server;
    if (!server.Publish({platform::DeviceObjectName::Kind::NtDevice, "WLBENCH"}, Echo))
        std::abort();
    DefineDosDevice(DDD_RAW_TARGET_PATH, "WLBENCH", "\\Device\\WLBENCH");
    std::jthread serve([&](std::stop_token stop) { server.Serve(stop); });
    HANDLE h = CreateFile("\\\\.\\WLBENCH", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) std::abort();
    std::vector<BYTE> block(kBlock);
    // No input; the 8204-byte block is the output buffer the handler writes into.
    for (auto _ : state) {
        DWORD returned = 0;
        if (!DeviceIoControl(h, kEcho, nullptr, 0, block.data(), kBlock, &returned))
            state.SkipWithError("ioctl failed");
    }
    CloseHandle(h);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(DeviceRoundTrip8204)->UseRealTime();

// The same round trip through an in-process device with no serving thread. It uses its own name,
// WLBENCHIP, distinct from WLBENCH, and unlike the others it is timed in CPU time.
void InProcessDeviceRoundTrip8204(benchmark::State& state) {
    Machine();
    platform::InProcessDevice device({platform::DeviceObjectName::Kind::NtDevice, "WLBENCHIP"},
                                     Echo);
    DefineDosDevice(DDD_RAW_TARGET_PATH, "WLBENCHIP", "\\Device\\WLBENCHIP");
    HANDLE h = CreateFile("\\\\.\\WLBENCHIP", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) std::abort();
    std::vector<BYTE> block(kBlock);
    for (auto _ : state) {
        DWORD returned = 0;
        if (!DeviceIoControl(h, kEcho, nullptr, 0, block.data(), kBlock, &returned))
            state.SkipWithError("ioctl failed");
    }
    CloseHandle(h);
}
BENCHMARK(InProcessDeviceRoundTrip8204);

// The same message sizes over a bare socket pair, the peer echoing on a thread.
void RawSeqpacketPingPong8204(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) std::abort();
    std::thread peer([fd = fds[1]] {
        std::vector<std::uint8_t> in(12 + kBlock), out(8 + kBlock);
        while (true) {
            ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0) break;
            std::memcpy(out.data() + 8, in.data() + 12, kBlock);
            out[8] ^= 1;
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
        }
    });
    std::vector<std::uint8_t> request(12 + kBlock), answer(8 + kBlock);
    for (auto _ : state) {
        if (send(fds[0], request.data(), request.size(), 0) < 0 ||
            recv(fds[0], answer.data(), answer.size(), 0) <= 0) {
            state.SkipWithError("ping-pong failed");
        }
        // Feeding the answer's block back into the next request makes the data travel the full
        // circle each round.
        std::memcpy(request.data() + 12, answer.data() + 8, kBlock);
    }
    // shutdown makes the peer's blocking recv return 0, which ends its loop so join can return.
    // fds[1] is closed only after the join because the peer thread uses it until then.
    shutdown(fds[0], SHUT_RDWR);
    close(fds[0]);
    peer.join();
    close(fds[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(RawSeqpacketPingPong8204)->UseRealTime();

}  // namespace
