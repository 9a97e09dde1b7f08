#include "platform/registry_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/fault.h"
#include "platform/machine.h"

namespace platform::detail {
namespace {

constexpr int kSchemaVersion = 1;
// Another process holding the write lock makes callers wait this long before
// the call fails with ERROR_BUSY.
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  UNIQUE(parent, name_folded));
INSERT INTO keys(id, parent, name, name_folded) VALUES(0, -1, '', '');
CREATE TABLE key_values(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, name_folded)) WITHOUT ROWID;
CREATE TABLE denied_writes(path_folded TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE atoms(
  atom INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL UNIQUE,
  refs INTEGER NOT NULL);
CREATE TABLE machine(name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

// Bumped in the child of every fork: a connection opened before belongs to
// the parent. Cheaper than asking getpid() on every call.
std::atomic<unsigned> forkGeneration{0};

void AfterForkInChild() {
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

struct Store {
    std::recursive_mutex mutex;
    sqlite3* db = nullptr;
    unsigned generation = 0;
    std::unordered_map<const char*, sqlite3_stmt*> statements;
    std::string health;
    // The connection is in a read transaction opened for a RegistrySnapshot
    // of snapshotOwner (see SyncSnapshot).
    bool snapshotOpen = false;
    std::thread::id snapshotOwner;
    // The snapshot's data version has been compared with the cache's.
    bool cacheChecked = false;
    bool cacheValid = false;
    std::int64_t cacheVersion = 0;
    ReadCache cache;
};

// Past this many entries the cache starts over.
constexpr std::size_t kCacheLimit = 4096;

// Forgets what earlier reads found (this process is about to write).
void DropCache(Store& s) {
    if (!s.cacheValid) return;
    s.cacheValid = false;
    s.cache.Clear();
}

Store& TheStore() {
    static Store* store = [] {
        pthread_atfork(nullptr, nullptr, AfterForkInChild);
        return new Store;  // outlives every static destructor
    }();
    return *store;
}

struct BatchState {
    int depth = 0;
    bool open = false;                     // the outermost transaction is running
    win::LONG error = win::ERROR_SUCCESS;  // writes of this batch fail with it
};
thread_local BatchState batch;
// Depth of the calling thread's RegistrySnapshot scopes, and whether the
// outermost one has opened a read transaction.
thread_local int snapshotDepth = 0;
thread_local bool snapshotRead = false;

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The store's prepared statement for sql (a string literal: the cache is
// keyed by its address). Null when it cannot be prepared (*rc tells why).
sqlite3_stmt* CachedStatement(Store& s, const char* sql, int* rc) {
    auto it = s.statements.find(sql);
    if (it != s.statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int r = sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (r != SQLITE_OK) {
        if (rc != nullptr) *rc = r;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    s.statements.emplace(sql, stmt);
    return stmt;
}

// Runs a statement without results (BEGIN, COMMIT, ...) through the cache:
// a transaction boundary is not parsed again on every call.
int ExecCached(Store& s, const char* sql) {
    int rc = SQLITE_OK;
    sqlite3_stmt* stmt = CachedStatement(s, sql, &rc);
    if (stmt == nullptr) return rc;
    rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void CloseLocked(Store& s) {
    if (s.db == nullptr) return;
    if (s.generation == forkGeneration.load(std::memory_order_relaxed)) {
        for (auto& [sql, stmt] : s.statements) sqlite3_finalize(stmt);
        sqlite3_close_v2(s.db);
    }
    // In a forked child the parent's connection is left alone: closing it
    // here could release locks or checkpoint under the parent's feet.
    s.statements.clear();
    s.db = nullptr;
    s.snapshotOpen = false;
    s.cacheChecked = false;
    DropCache(s);
}

// Ends the read transaction of a snapshot, if the connection is in one.
void EndSnapshotRead(Store& s) {
    if (!s.snapshotOpen) return;
    s.snapshotOpen = false;
    s.cacheChecked = false;
    if (s.db != nullptr && !sqlite3_get_autocommit(s.db)) ExecCached(s, "COMMIT");
}

std::filesystem::path StorePath() {
    return MachineDir() / "registry.db";
}

win::LONG MapRc(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return win::ERROR_SUCCESS;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return win::ERROR_BUSY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return win::ERROR_BADDB;
        case SQLITE_CANTOPEN:
            return win::ERROR_CANTOPEN;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return win::ERROR_ACCESS_DENIED;
        case SQLITE_FULL:
            return win::ERROR_CANTWRITE;
        case SQLITE_NOMEM:
            return win::ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_TOOBIG:
            return win::ERROR_INVALID_PARAMETER;
        default:
            return win::ERROR_REGISTRY_IO_FAILED;
    }
}

win::LONG Fail(Store& s, sqlite3* db, int rc, const std::string& what) {
    std::string reason = what;
    if (db != nullptr) {
        reason += ": ";
        reason += sqlite3_errmsg(db);
        int sys = sqlite3_system_errno(db);
        if (sys != 0 && (rc & 0xff) == SQLITE_CANTOPEN) {
            reason += " (";
            reason += std::strerror(sys);
            reason += ")";
        }
    }
    s.health = reason;
    if (db != nullptr) sqlite3_close_v2(db);
    return MapRc(rc);
}

// Turns on write-ahead logging. While another process is turning it on or
// building the schema, SQLite answers SQLITE_BUSY at once instead of calling
// the busy handler, so wait here for as long as the busy handler would.
int SwitchToWal(sqlite3* db) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(kBusyTimeoutMs);
    for (;;) {
        const int rc = Exec(db, "PRAGMA journal_mode=WAL");
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return rc;
        if (steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Opens path (creating it when create), checks that it is a registry of ours
// and makes it ready. Never writes into a file that is not one.
win::LONG Connect(Store& s, bool create) {
    const std::filesystem::path path = StorePath();
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            s.health = "registry.db (" + path.string() + ") is not a regular file";
            return win::ERROR_CANTOPEN;
        }
    } else if (!create) {
        s.health = "registry.db (" + path.string() + ") does not exist";
        return win::ERROR_CANTOPEN;
    }
    if (create) {
        // 0644: other local users must not be able to write the store.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) ::close(fd);
    }

    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) return Fail(s, db, rc, "cannot open registry.db (" + path.string() + ")");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // Read what the file holds before anything is written to it.
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(
        db, "SELECT (SELECT user_version FROM pragma_user_version), count(*) FROM sqlite_master",
        -1, &stmt, nullptr);
    int version = -1;
    int tables = -1;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(stmt, 0);
            tables = sqlite3_column_int(stmt, 1);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return Fail(s, db, rc, "registry.db is corrupt or not a database");
    if (version != kSchemaVersion && !(version == 0 && tables == 0)) {
        sqlite3_close_v2(db);
        s.health = version == 0 ? "registry.db holds another database, not a registry"
                                : "registry.db has an unknown format (version " +
                                      std::to_string(version) + ")";
        return win::ERROR_BADDB;
    }

    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    if (!readOnly) {
        rc = SwitchToWal(db);
        if (rc != SQLITE_OK) return Fail(s, db, rc, "registry.db cannot be opened for writing");
    }
    Exec(db, "PRAGMA synchronous=FULL");

    if (version == 0) {
        if (readOnly) {
            sqlite3_close_v2(db);
            s.health = "registry.db is empty and cannot be written";
            return win::ERROR_BADDB;
        }
        rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return Fail(s, db, rc, "cannot initialise registry.db");
        // Another process may have initialised it meanwhile; never build a
        // schema into a database that holds anything else.
        tables = -1;
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT (SELECT user_version FROM pragma_user_version), count(*) "
                               "FROM sqlite_master",
                               -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            version = sqlite3_column_int(count, 0);
            tables = sqlite3_column_int(count, 1);
        }
        sqlite3_finalize(count);
        if (version == 0 && tables == 0) {
            rc = Exec(db, kSchema);
            if (rc != SQLITE_OK) {
                Exec(db, "ROLLBACK");
                return Fail(s, db, rc, "cannot initialise registry.db");
            }
            version = kSchemaVersion;
        }
        rc = Exec(db, "COMMIT");
        if (rc != SQLITE_OK) {
            Exec(db, "ROLLBACK");
            return Fail(s, db, rc, "cannot initialise registry.db");
        }
    }
    if (version != kSchemaVersion) {
        sqlite3_close_v2(db);
        s.health = version == 0 ? "registry.db holds another database, not a registry"
                                : "registry.db has an unknown format (version " +
                                      std::to_string(version) + ")";
        return win::ERROR_BADDB;
    }

    stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string check;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            check = text != nullptr ? text : "";
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return Fail(s, db, rc, "registry.db is corrupt");
    if (check != "ok") {
        sqlite3_close_v2(db);
        s.health = "registry.db is corrupt: " + check;
        return win::ERROR_BADDB;
    }

    s.db = db;
    s.generation = forkGeneration.load(std::memory_order_relaxed);
    s.health.clear();
    return win::ERROR_SUCCESS;
}

bool Usable(Store& s) {
    if (s.db != nullptr && s.generation != forkGeneration.load(std::memory_order_relaxed))
        CloseLocked(s);
    return s.db != nullptr;
}

}  // namespace

void AppendFolded(std::string* out, std::string_view name) {
    for (char c : name) *out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Fold(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    AppendFolded(&out, name);
    return out;
}

StoreCall::StoreCall() : lock_(TheStore().mutex) {}
StoreCall::~StoreCall() = default;

namespace {

win::LONG Connected(Store& s) {
    if (Usable(s)) return win::ERROR_SUCCESS;
    std::error_code ec;
    if (!std::filesystem::exists(StorePath(), ec)) {
        std::string why;
        if (!EnsureMachine(&why)) {
            if (s.health.empty()) s.health = why;
            return s.db != nullptr ? win::ERROR_SUCCESS : win::ERROR_CANTOPEN;
        }
        return Usable(s) ? win::ERROR_SUCCESS : win::ERROR_CANTOPEN;
    }
    return Connect(s, false);
}

// A thread inside a RegistrySnapshot reads in one read transaction, so
// SQLite takes its file locks once per snapshot rather than once per
// statement. The transaction only ever reads: a write or a batch ends it
// first, and so does a call of any other thread, which therefore never sees
// a snapshot that is not its own.
void SyncSnapshot(Store& s) {
    if (s.snapshotOpen && sqlite3_get_autocommit(s.db)) {  // rolled back
        s.snapshotOpen = false;
        s.cacheChecked = false;
    }
    const bool wanted = snapshotDepth > 0 && batch.depth == 0;
    const auto self = std::this_thread::get_id();
    if (s.snapshotOpen && (!wanted || s.snapshotOwner != self)) EndSnapshotRead(s);
    if (wanted && !s.snapshotOpen && sqlite3_get_autocommit(s.db) &&
        ExecCached(s, "BEGIN") == SQLITE_OK) {
        s.snapshotOpen = true;
        s.snapshotOwner = self;
        snapshotRead = true;
    }
}

}  // namespace

win::LONG StoreCall::Open() {
    if (FaultHit("registry.open")) return win::ERROR_CANTOPEN;
    Store& s = TheStore();
    const win::LONG e = Connected(s);
    if (e == win::ERROR_SUCCESS) SyncSnapshot(s);
    return e;
}

sqlite3* StoreCall::Db() const {
    return TheStore().db;
}

sqlite3_stmt* StoreCall::Statement(const char* sql, int* rc) {
    return CachedStatement(TheStore(), sql, rc);
}

std::string ReadCache::Key(std::int64_t id, std::string_view name) {
    std::string key(sizeof id, '\0');
    std::memcpy(key.data(), &id, sizeof id);
    key.append(name);
    return key;
}

void ReadCache::Clear() {
    denied.clear();
    children.clear();
    alive.clear();
    values.clear();
    subkeyNames.clear();
    walks.clear();
}

std::size_t ReadCache::Size() const {
    return denied.size() + children.size() + alive.size() + values.size() + subkeyNames.size() +
           walks.size();
}

ReadCache* StoreCall::Cache() {
    Store& s = TheStore();
    // Inside a batch this process holds the write lock: only its own writes
    // change the store, and they keep the cache up to date.
    if (batch.depth > 0 ? !batch.open
                        : !s.snapshotOpen || s.snapshotOwner != std::this_thread::get_id())
        return nullptr;
    if (!s.cacheChecked) {
        // Also starts the snapshot's read transaction.
        int rc = SQLITE_OK;
        sqlite3_stmt* raw = Statement("PRAGMA data_version", &rc);
        if (raw == nullptr) return nullptr;
        Stmt version(raw);
        if (version.Step() != SQLITE_ROW) return nullptr;
        if (!s.cacheValid || version.Int(0) != s.cacheVersion) {
            s.cache.Clear();
            s.cacheVersion = version.Int(0);
            s.cacheValid = true;
        }
        s.cacheChecked = true;
    }
    if (!s.cacheValid) return nullptr;
    if (s.cache.Size() > kCacheLimit) s.cache.Clear();
    return &s.cache;
}

win::LONG StoreCall::Error(int rc) {
    win::LONG e = MapRc(rc);
    if (e == win::ERROR_BADDB) {
        Store& s = TheStore();
        s.health = std::string("registry.db is corrupt: ") + (s.db ? sqlite3_errmsg(s.db) : "");
    }
    // A failed statement inside a batch may have rolled the whole
    // transaction back; the rest of the batch must not go on without it.
    if (batch.open && TheStore().db != nullptr && sqlite3_get_autocommit(TheStore().db)) {
        DropCache(TheStore());
        batch.open = false;
        batch.error = e == win::ERROR_SUCCESS ? win::ERROR_CANTWRITE : e;
    }
    return e;
}

// Runs a transaction statement from the connection's statement cache: a
// store of one profile opens and closes a savepoint per value, and parsing
// them anew each time cost more than the writes.

WriteScope::WriteScope(StoreCall& call) : call_(call) {}

WriteScope::~WriteScope() {
    if (!active_) return;
    DropCache(TheStore());  // what the call changed before it failed is undone
    sqlite3* db = call_.Db();
    if (db == nullptr) return;
    if (savepoint_) {
        if (!sqlite3_get_autocommit(db)) {
            ExecCached(TheStore(), "ROLLBACK TO call");
            ExecCached(TheStore(), "RELEASE call");
        }
    } else if (!sqlite3_get_autocommit(db)) {
        ExecCached(TheStore(), "ROLLBACK");
    }
}

win::LONG WriteScope::Begin(bool transaction) {
    if (batch.depth == 0) {
        EndSnapshotRead(TheStore());
        DropCache(TheStore());
    }
    if (batch.depth > 0 && batch.error != win::ERROR_SUCCESS) return batch.error;
    if (FaultHit("registry.busy")) return win::ERROR_BUSY;
    sqlite3* db = call_.Db();
    if (sqlite3_db_readonly(db, "main") == 1) return win::ERROR_ACCESS_DENIED;
    if (!transaction) return win::ERROR_SUCCESS;
    savepoint_ = batch.depth > 0 && batch.open;
    int rc = ExecCached(TheStore(), savepoint_ ? "SAVEPOINT call" : "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return call_.Error(rc);
    active_ = true;
    return win::ERROR_SUCCESS;
}

win::LONG WriteScope::Commit() {
    int rc = ExecCached(TheStore(), savepoint_ ? "RELEASE call" : "COMMIT");
    if (rc != SQLITE_OK) return call_.Error(rc);
    active_ = false;
    return win::ERROR_SUCCESS;
}

ReadScope::ReadScope(StoreCall& call) : call_(call) {}

ReadScope::~ReadScope() {
    if (active_ && call_.Db() != nullptr) ExecCached(TheStore(), "COMMIT");
}

win::LONG ReadScope::Begin() {
    sqlite3* db = call_.Db();
    if (!sqlite3_get_autocommit(db)) return win::ERROR_SUCCESS;  // inside a batch already
    int rc = ExecCached(TheStore(), "BEGIN");
    if (rc != SQLITE_OK) return call_.Error(rc);
    active_ = true;
    return win::ERROR_SUCCESS;
}

win::LONG CreateStoreFile(std::string* error) {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (Usable(s)) return win::ERROR_SUCCESS;
    win::LONG e = Connect(s, true);
    if (e != win::ERROR_SUCCESS && error != nullptr) *error = s.health;
    return e;
}

void BeginSnapshot() {
    ++snapshotDepth;
}

void EndSnapshot() {
    if (snapshotDepth == 0 || --snapshotDepth > 0) return;
    // A scope that never read leaves the store alone (it may not exist yet).
    if (!std::exchange(snapshotRead, false)) return;
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    if (s.snapshotOpen && s.snapshotOwner == std::this_thread::get_id()) EndSnapshotRead(s);
}

void ResetStore() {
    Store& s = TheStore();
    std::lock_guard lock(s.mutex);
    CloseLocked(s);
    s.health.clear();
}

void BeginBatch() {
    Store& s = TheStore();
    s.mutex.lock();  // held until the outermost EndBatch
    if (++batch.depth > 1) return;
    EndSnapshotRead(s);
    s.cacheChecked = false;  // compared again inside the batch's transaction
    batch.error = win::ERROR_SUCCESS;
    batch.open = false;
    StoreCall call;
    win::LONG e = call.Open();
    if (e == win::ERROR_SUCCESS && FaultHit("registry.busy")) e = win::ERROR_BUSY;
    if (e == win::ERROR_SUCCESS) {
        int rc = ExecCached(s, "BEGIN IMMEDIATE");
        e = MapRc(rc);
        if (e == win::ERROR_BADDB) call.Error(rc);
    }
    if (e == win::ERROR_SUCCESS) {
        batch.open = true;
    } else {
        batch.error = e;
    }
}

int BatchDepth() {
    return batch.depth;
}

// Commits the outermost transaction of this thread's batch.
static win::LONG CommitOutermost() {
    if (!batch.open) return batch.error;
    Store& s = TheStore();
    batch.open = false;
    if (s.db == nullptr)
        return batch.error = win::ERROR_CANTWRITE;  // the machine was switched inside the batch
    int rc = ExecCached(s, "COMMIT");
    if (rc != SQLITE_OK) {
        ExecCached(s, "ROLLBACK");
        DropCache(s);
        batch.error = MapRc(rc);
        return batch.error;
    }
    return win::ERROR_SUCCESS;
}

void AbandonBatch() {
    if (batch.depth == 0) return;
    if (batch.open && TheStore().db != nullptr) ExecCached(TheStore(), "ROLLBACK");
    DropCache(TheStore());
    batch.open = false;
    batch.error = win::ERROR_CANTWRITE;
}

win::LONG CommitBatch() {
    if (batch.depth == 0) return win::ERROR_INVALID_PARAMETER;
    return CommitOutermost();
}

win::LONG EndBatch() {
    if (batch.depth == 0) return win::ERROR_INVALID_PARAMETER;
    win::LONG e = win::ERROR_SUCCESS;
    if (--batch.depth == 0) {
        if (batch.open) e = CommitOutermost();
        TheStore().cacheChecked = false;
        batch.open = false;
        batch.error = win::ERROR_SUCCESS;
    }
    TheStore().mutex.unlock();
    return e;
}

std::string StoreHealth() {
    StoreCall call;
    win::LONG e = call.Open();
    Store& s = TheStore();
    if (e != win::ERROR_SUCCESS)
        return s.health.empty() ? "the registry cannot be opened" : s.health;
    return s.health;
}

}  // namespace platform::detail
