// Internal: the process's connection to the machine's registry.db, shared by
// the registry, the atom table and machine creation. Not part of the
// platform's public interface.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/win32.h"

namespace platform::detail {

/// ASCII upper-case folding used for every case-insensitive name comparison
/// (key names, value names, atoms, device names), as the Windows registry
/// compares names.
std::string Fold(std::string_view name);
/// Appends the folded name to *out.
void AppendFolded(std::string* out, std::string_view name);

/// A prepared statement in use; resets it (ending its read) when destroyed.
class Stmt {
  public:
    explicit Stmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Stmt() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, std::string_view text) {
        // A null pointer would bind SQL NULL; an empty name is an empty text.
        sqlite3_bind_text(stmt_, index, text.data() != nullptr ? text.data() : "",
                          static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const void* data, std::size_t size) {
        sqlite3_bind_blob(stmt_, index, size == 0 ? "" : data, static_cast<int>(size),
                          SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view Text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p == nullptr ? std::string_view()
                            : std::string_view(
                                  p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::string_view Blob(int column) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
        return p == nullptr ? std::string_view()
                            : std::string_view(
                                  p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  private:
    sqlite3_stmt* stmt_;
};

/// What the reads inside a RegistrySnapshot or a RegistryBatch found, kept
/// for as long as the store does not change behind it: no other connection
/// has committed (SQLite's data version), and every write of this process
/// outside a batch drops it, while writes inside a batch update it
/// (ForgetValue, ForgetKeys, denied.clear()). A rolled-back write drops it.
/// Entries are keyed by key id and folded name.
struct ReadCache {
    struct Value {
        bool exists = false;
        std::int64_t type = 0;
        std::string data;
    };
    std::unordered_map<std::string, bool> denied;            ///< by folded key path
    std::unordered_map<std::string, std::int64_t> children;  ///< -1: no such subkey
    std::unordered_map<std::int64_t, bool> alive;
    std::unordered_map<std::string, Value> values;
    std::unordered_map<std::string, std::optional<std::string>> subkeyNames;  ///< by index
    /// Where a subkey path below a key leads: the components that exist,
    /// the last one's id and its folded full path.
    struct Walked {
        std::size_t found = 0;
        std::int64_t id = 0;
        std::string pathFolded;
    };
    std::unordered_map<std::string, Walked> walks;  ///< by Key(root, folded subkey path)

    static std::string Key(std::int64_t id, std::string_view name);
    void Clear();
    /// A value was written or deleted.
    void ForgetValue(std::int64_t key, std::string_view folded) { values.erase(Key(key, folded)); }
    /// Keys were created or deleted: what was found about keys and their
    /// values no longer holds.
    void ForgetKeys() {
        children.clear();
        alive.clear();
        values.clear();
        subkeyNames.clear();
        walks.clear();
    }
    std::size_t Size() const;
};

/// Holds the process's store lock for one registry call and gives access to
/// the connection. Open() connects lazily (creating the machine when its
/// registry does not exist yet) and answers a Win32 error when the store is
/// unusable.
class StoreCall {
  public:
    StoreCall();
    ~StoreCall();
    StoreCall(const StoreCall&) = delete;
    StoreCall& operator=(const StoreCall&) = delete;

    /// Connects if needed. ERROR_SUCCESS, or the reason the store cannot be used.
    win::LONG Open();
    sqlite3* Db() const;
    /// A cached prepared statement for sql (a string literal). Null when it
    /// cannot be prepared (then *rc holds the SQLite result).
    sqlite3_stmt* Statement(const char* sql, int* rc);
    /// Win32 error for an SQLite result code; remembers corruption for
    /// RegistryHealth().
    win::LONG Error(int rc);
    /// The read cache, inside this thread's RegistrySnapshot; else null.
    ReadCache* Cache();

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

/// A write transaction for one call: BEGIN IMMEDIATE, or a savepoint inside
/// a RegistryBatch of this thread. Rolls back unless committed.
class WriteScope {
  public:
    explicit WriteScope(StoreCall& call);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    /// Starts it; ERROR_BUSY when another process holds the store beyond the
    /// busy wait, the batch's error when this thread's batch failed,
    /// ERROR_ACCESS_DENIED when the store is read-only for this process.
    /// transaction=false: the call is one statement, atomic by itself; only
    /// the checks run.
    win::LONG Begin(bool transaction = true);
    win::LONG Commit();

  private:
    StoreCall& call_;
    bool active_ = false;
    bool savepoint_ = false;
};

/// A read transaction (a consistent snapshot) for calls made of several
/// statements; nothing inside a batch.
class ReadScope {
  public:
    explicit ReadScope(StoreCall& call);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    win::LONG Begin();

  private:
    StoreCall& call_;
    bool active_ = false;
};

/// Connects, creating registry.db and its schema when missing (run by
/// EnsureMachine, which then fills a new machine's defaults).
win::LONG CreateStoreFile(std::string* error);

/// Drops the connection (the next call reconnects to MachineDir()).
void ResetStore();

/// Batch bookkeeping of the calling thread (RegistryBatch). A batch holds
/// the store lock of the process from BeginBatch to the matching EndBatch.
void BeginBatch();
/// Depth of the calling thread's batch scopes (0: none).
int BatchDepth();
/// Commits the outermost transaction now.
win::LONG CommitBatch();
/// Rolls the outermost transaction back; later writes of the batch fail.
void AbandonBatch();
/// Leaves one scope; the outermost commits what is still open.
win::LONG EndBatch();

/// RegistrySnapshot bookkeeping of the calling thread.
void BeginSnapshot();
void EndSnapshot();

/// Why the store cannot be used, or empty.
std::string StoreHealth();

}  // namespace platform::detail
