/*
 * Implements a subset of the Windows registry API below HKEY_LOCAL_MACHINE on an SQLite store with
 * keys, key_values and denied_writes tables. A handle is the address of a RegKeyObject owned by a
 * shared_ptr in a process-wide map. Each call copies that pointer, so a concurrent RegCloseKey
 * cannot free the object mid-call. Each call opens a StoreCall, works inside a ReadScope or
 * WriteScope, splits the subkey path and walks folded names from parent to child. When the store
 * provides a ReadCache, lookups are kept, and writes drop the entries they may have made stale.
 */
#include "platform/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fault.h"
#include "platform/registry_store.h"

namespace win {

// One open key. id is its row in keys (0 for the root, which has no row), pathFolded is its folded
// path used for denied_writes checks, and access holds the rights it was opened with, checked by
// the value and enumeration calls.
struct RegKeyObject {
    std::int64_t id;
    std::string pathFolded;  // below HKEY_LOCAL_MACHINE, "" for the root
    DWORD access;
};

namespace {
// The root is a static object that is never stored in the handle map, so Lookup and RegCloseKey
// treat it separately.
RegKeyObject localMachine{0, "", KEY_ALL_ACCESS};
}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &localMachine;

}  // namespace win

namespace {

using namespace win;
using platform::detail::AppendFolded;
using platform::detail::Fold;
using platform::detail::ReadCache;
using platform::detail::ReadScope;
using platform::detail::Stmt;
using platform::detail::StoreCall;
using platform::detail::WriteScope;

// Requesting either right makes open and create refuse a read-only database and denied paths.
constexpr DWORD kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Open keys by handle. A call holds its own reference, so a key closed by
// another thread meanwhile stays valid until the call ends.
std::mutex handlesMutex;
std::unordered_map<HKEY, std::shared_ptr<RegKeyObject>>& LiveHandles() {
    // Allocated and never destroyed, so the map stays usable in calls made during static
    // destruction.
    static auto* handles = new std::unordered_map<HKEY, std::shared_ptr<RegKeyObject>>;
    return *handles;
}

// The open key behind handle, or null for an invalid handle.
std::shared_ptr<RegKeyObject> Lookup(HKEY handle) {
    if (handle == HKEY_LOCAL_MACHINE)
        return std::shared_ptr<RegKeyObject>(std::shared_ptr<RegKeyObject>(), handle);
    std::lock_guard lock(handlesMutex);
    auto it = LiveHandles().find(handle);
    return it == LiveHandles().end() ? nullptr : it->second;
}

HKEY NewHandle(std::int64_t id, std::string pathFolded, DWORD access) {
    auto key = std::make_shared<RegKeyObject>(RegKeyObject{id, std::move(pathFolded), access});
    std::lock_guard lock(handlesMutex);
    // The handle value is the object's address; the map keeps the owning reference until
    // RegCloseKey erases it.
    LiveHandles().emplace(key.get(), key);
    return key.get();
}

// Splits a backslash-separated subkey path. One trailing backslash is
// allowed; empty or over-long components are not.
LONG SplitPath(const char* subKey, std::vector<std::string_view>* parts) {
    // Null, "" and "\" all give no parts, meaning the key itself.
    if (subKey == nullptr) return ERROR_SUCCESS;
    std::string_view rest(subKey);
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (rest.empty()) return ERROR_SUCCESS;
    while (true) {
        auto pos = rest.find('\\');
        std::string_view part = rest.substr(0, pos);
        // A leading or doubled backslash yields an empty part and is rejected: "A\\B" fails, while
        // "A\B\" gives A and B.
        if (part.empty() || part.size() > MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
        parts->push_back(part);
        if (pos == std::string_view::npos) break;
        rest.remove_prefix(pos + 1);
    }
    return ERROR_SUCCESS;
}

std::string JoinFolded(const std::string& base, std::string_view part) {
    std::string out = base;
    // The root's empty path takes no separator, so joining a part to it gives just that part's
    // folded form.
    if (!out.empty()) out += '\\';
    AppendFolded(&out, part);
    return out;
}

template <typename Fn>
LONG WithStatement(StoreCall& call, const char* sql, Fn&& fn) {
    int rc = SQLITE_OK;
    // A null statement means preparation failed, and call.Error maps its code; otherwise the Stmt
    // wrapper holds the statement while fn runs.
    sqlite3_stmt* raw = call.Statement(sql, &rc);
    if (raw == nullptr) return call.Error(rc);
    Stmt stmt(raw);
    return fn(stmt);
}

// The rows of denied_writes that deny writes below the folded key path
// PARAM (an SQL parameter): the path itself or one of its ancestors. A macro,
// so every statement stays one literal for the statement cache.
#define DENIED_BELOW(PARAM)                                                      \
    "SELECT 1 FROM denied_writes WHERE path_folded = '' OR path_folded = " PARAM \
    " OR substr(" PARAM ", 1, length(path_folded) + 1) = path_folded || '\\'"

// Runs a write statement; *changes: the rows it changed.
LONG StepCountingChanges(StoreCall& call, Stmt& s, int* changes) {
    const int rc = s.Step();
    if (rc != SQLITE_DONE) return call.Error(rc);
    *changes = sqlite3_changes(call.Db());
    return ERROR_SUCCESS;
}

// ERROR_SUCCESS when key id exists, ERROR_KEY_DELETED when not.
LONG CheckAlive(StoreCall& call, std::int64_t id) {
    ReadCache* cache = call.Cache();
    // Only definite answers (exists or deleted) are cached; store errors are returned and are
    // asked again next time.
    if (cache != nullptr) {
        auto it = cache->alive.find(id);
        if (it != cache->alive.end()) return it->second ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    LONG e = WithStatement(call, "SELECT 1 FROM keys WHERE id = ?1", [&](Stmt& s) {
        s.Bind(1, id);
        int rc = s.Step();
        if (rc == SQLITE_ROW) return ERROR_SUCCESS;
        if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
        return call.Error(rc);
    });
    if (cache != nullptr && (e == ERROR_SUCCESS || e == ERROR_KEY_DELETED))
        cache->alive.emplace(id, e == ERROR_SUCCESS);
    return e;
}

// ERROR_ACCESS_DENIED when writes below pathFolded are denied.
LONG CheckDenied(StoreCall& call, const std::string& pathFolded) {
    // Answers are cached per exact folded path, so each distinct path is looked up in the store
    // once per cache.
    ReadCache* cache = call.Cache();
    if (cache != nullptr) {
        auto it = cache->denied.find(pathFolded);
        if (it != cache->denied.end()) return it->second ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }
    // A row X\Y denies X\Y itself and X\Y\Z through the prefix test, which compares the first
    // length+1 characters with the row plus a backslash. X\YZ is not denied, and an empty row
    // denies every path.
    LONG e = WithStatement(call, DENIED_BELOW("?1") " LIMIT 1", [&](Stmt& s) {
        s.Bind(1, std::string_view(pathFolded));
        int rc = s.Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc == SQLITE_DONE) return ERROR_SUCCESS;
        return call.Error(rc);
    });
    if (cache != nullptr && (e == ERROR_SUCCESS || e == ERROR_ACCESS_DENIED))
        cache->denied.emplace(pathFolded, e == ERROR_ACCESS_DENIED);
    return e;
}

// Finds child `name` of parent; ERROR_FILE_NOT_FOUND when absent.
LONG FindChild(StoreCall& call, std::int64_t parent, std::string_view folded, std::int64_t* id) {
    // A -1 in the children cache records a known absence, so a missing child is not queried twice
    // while the cache lives.
    ReadCache* cache = call.Cache();
    std::string cacheKey;
    if (cache != nullptr) {
        cacheKey = ReadCache::Key(parent, folded);
        auto it = cache->children.find(cacheKey);
        if (it != cache->children.end()) {
            if (it->second < 0) return ERROR_FILE_NOT_FOUND;
            *id = it->second;
            return ERROR_SUCCESS;
        }
    }
    LONG e = WithStatement(call, "SELECT id FROM keys WHERE parent = ?1 AND name_folded = ?2",
                           [&](Stmt& s) {
                               s.Bind(1, parent);
                               s.Bind(2, folded);
                               int rc = s.Step();
                               if (rc == SQLITE_ROW) {
                                   *id = s.Int(0);
                                   return ERROR_SUCCESS;
                               }
                               if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
                               return call.Error(rc);
                           });
    if (cache != nullptr && (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND))
        cache->children.emplace(std::move(cacheKey), e == ERROR_SUCCESS ? *id : -1);
    return e;
}

// Walks parts below root. *found counts the components that exist; *id is
// the last existing key.
LONG Walk(StoreCall& call, HKEY root, const std::vector<std::string_view>& parts,
          std::size_t* found, std::int64_t* id, std::string* pathFolded) {
    *id = root->id;
    *found = 0;
    // The root has no keys row, so only other handles are checked; a deleted starting key fails
    // the whole walk with ERROR_KEY_DELETED.
    if (root != HKEY_LOCAL_MACHINE) {
        LONG e = CheckAlive(call, root->id);
        if (e != ERROR_SUCCESS) return e;
    }
    ReadCache* cache = call.Cache();
    std::string walkKey;
    if (cache != nullptr) {
        std::size_t length = 0;
        for (std::string_view part : parts) length += part.size() + 1;
        walkKey.reserve(sizeof root->id + length);
        // The cache key is the raw bytes of the root id, then a backslash and the folded form of
        // each part, so paths with the same folded parts share one entry.
        walkKey.append(reinterpret_cast<const char*>(&root->id), sizeof root->id);
        for (std::string_view part : parts) {
            walkKey += '\\';
            AppendFolded(&walkKey, part);
        }
        auto it = cache->walks.find(walkKey);
        if (it != cache->walks.end()) {
            *found = it->second.found;
            *id = it->second.id;
            *pathFolded = it->second.pathFolded;
            return ERROR_SUCCESS;
        }
    }
    *pathFolded = root->pathFolded;
    // Stops at the first missing part without error, so the caller learns how far the path exists:
    // for parts A, B where only A exists, found is 1 and id and pathFolded are A's.
    for (std::string_view part : parts) {
        std::string folded = Fold(part);
        std::int64_t child = 0;
        LONG e = FindChild(call, *id, folded, &child);
        if (e == ERROR_FILE_NOT_FOUND) break;
        if (e != ERROR_SUCCESS) return e;
        *id = child;
        *pathFolded = JoinFolded(*pathFolded, part);
        ++*found;
    }
    // Partial walks are cached too, which is why RegCreateKeyEx and RegDeleteKey call ForgetKeys
    // after committing.
    if (cache != nullptr)
        cache->walks.emplace(std::move(walkKey), ReadCache::Walked{*found, *id, *pathFolded});
    return ERROR_SUCCESS;
}

// Reads value `folded` of key id; value->exists tells whether there is one.
LONG ReadValue(StoreCall& call, std::int64_t id, std::string_view folded, ReadCache::Value* value) {
    return WithStatement(call,
                         "SELECT type, data FROM key_values WHERE key = ?1 AND name_folded = ?2",
                         [&](Stmt& s) {
                             s.Bind(1, id);
                             s.Bind(2, folded);
                             int rc = s.Step();
                             // No row leaves *value untouched, so the caller's exists flag is what
                             // marks the value as missing.
                             if (rc == SQLITE_DONE) return ERROR_SUCCESS;
                             if (rc != SQLITE_ROW) return call.Error(rc);
                             value->exists = true;
                             value->type = s.Int(0);
                             value->data = s.Blob(1);
                             return ERROR_SUCCESS;
                         });
}

// The name of subkey number index of key id (in name order), or none past the end.
LONG SubkeyName(StoreCall& call, std::int64_t id, DWORD index, std::optional<std::string>* name) {
    return WithStatement(
        call, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name_folded LIMIT 1 OFFSET ?2",
        [&](Stmt& s) {
            s.Bind(1, id);
            s.Bind(2, static_cast<std::int64_t>(index));
            int rc = s.Step();
            if (rc == SQLITE_DONE) return ERROR_SUCCESS;
            if (rc != SQLITE_ROW) return call.Error(rc);
            *name = std::string(s.Text(0));
            return ERROR_SUCCESS;
        });
}

std::string_view ValueName(const char* name) {
    // A null name selects the default value, stored under the empty name.
    return name == nullptr ? std::string_view() : std::string_view(name);
}

LONG CopyName(std::string_view name, char* out, DWORD* cch) {
    // The buffer must hold the name plus its NUL. On success *cch is the length without the NUL;
    // on ERROR_MORE_DATA it is left unchanged: "Run" needs *cch of at least 4 and returns 3.
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG CopyData(std::string_view data, BYTE* out, DWORD* cb) {
    const auto size = static_cast<DWORD>(data.size());
    // A null buffer is a size query: *cb receives the data length.
    if (out == nullptr) {
        if (cb != nullptr) *cb = size;
        return ERROR_SUCCESS;
    }
    if (cb == nullptr) return ERROR_INVALID_PARAMETER;
    // A buffer that is too small gets nothing copied, and *cb reports the size needed.
    if (*cb < size) {
        *cb = size;
        return ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(out, data.data(), size);
    *cb = size;
    return ERROR_SUCCESS;
}

}  // namespace

namespace win {

LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD access, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    // rootRef holds a reference for the whole call, so the raw root pointer used below stays valid
    // even if another thread closes the handle.
    const auto rootRef = Lookup(root);
    if (!rootRef) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> parts;
    LONG e = SplitPath(subKey, &parts);
    if (e != ERROR_SUCCESS) return e;
    StoreCall call;
    if ((e = call.Open()) != ERROR_SUCCESS) return e;
    // The walk and the checks run inside one read scope, so they see one state of the store.
    ReadScope read(call);
    if ((e = read.Begin()) != ERROR_SUCCESS) return e;
    std::size_t found = 0;
    std::int64_t id = 0;
    std::string path;
    if ((e = Walk(call, root, parts, &found, &id, &path)) != ERROR_SUCCESS) return e;
    // A partial walk means some component is missing.
    if (found != parts.size()) return ERROR_FILE_NOT_FOUND;
    if ((access & kWriteAccess) != 0) {
        // Write rights are refused up front when the database is read-only or the key is at or
        // below a denied path; the new handle keeps its folded path for later checks.
        if (sqlite3_db_readonly(call.Db(), "main") == 1) return ERROR_ACCESS_DENIED;
        if ((e = CheckDenied(call, path)) != ERROR_SUCCESS) return e;
    }
    *result = NewHandle(id, std::move(path), access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD access, HKEY* result, DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    const auto rootRef = Lookup(root);
    if (!rootRef) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> parts;
    LONG e = SplitPath(subKey, &parts);
    if (e != ERROR_SUCCESS) return e;
    StoreCall call;
    if ((e = call.Open()) != ERROR_SUCCESS) return e;

    std::size_t found = 0;
    std::int64_t id = 0;
    std::string path;
    {
        ReadScope read(call);
        if ((e = read.Begin()) != ERROR_SUCCESS) return e;
        if ((e = Walk(call, root, parts, &found, &id, &path)) != ERROR_SUCCESS) return e;
        if (found == parts.size()) {
            if ((access & kWriteAccess) != 0) {
                if (sqlite3_db_readonly(call.Db(), "main") == 1) return ERROR_ACCESS_DENIED;
                if ((e = CheckDenied(call, path)) != ERROR_SUCCESS) return e;
            }
            *result = NewHandle(id, std::move(path), access);
            if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
    }
    // Creating needs KEY_CREATE_SUB_KEY on the root handle; the static root has all rights.
    if ((root->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    // When FaultHit reports the "registry.write" point, the call returns ERROR_CANTWRITE before
    // the store is touched.
    if (platform::FaultHit("registry.write")) return ERROR_CANTWRITE;

    WriteScope write(call);
    if ((e = write.Begin()) != ERROR_SUCCESS) return e;
    // Walk again: another process may have changed the tree since.
    if ((e = Walk(call, root, parts, &found, &id, &path)) != ERROR_SUCCESS) return e;
    std::string full = path;
    for (std::size_t i = found; i < parts.size(); ++i) full = JoinFolded(full, parts[i]);
    // Denial is checked on the deepest path; since the denial test also matches ancestors, a
    // denied key anywhere above blocks the creation.
    if ((e = CheckDenied(call, full)) != ERROR_SUCCESS) return e;
    // False when another process created the whole path between the two walks; the call then opens
    // it and reports REG_OPENED_EXISTING_KEY.
    const bool created = found < parts.size();
    // Each missing level is inserted under the previous one, with id moving to the new row each
    // time: for A\B\C with only A present, B goes under A, then C under B.
    for (std::size_t i = found; i < parts.size(); ++i) {
        e = WithStatement(call, "INSERT INTO keys(parent, name, name_folded) VALUES(?1, ?2, ?3)",
                          [&](Stmt& s) {
                              s.Bind(1, id);
                              s.Bind(2, parts[i]);
                              s.Bind(3, std::string_view(Fold(parts[i])));
                              int rc = s.Step();
                              if (rc != SQLITE_DONE) return call.Error(rc);
                              id = sqlite3_last_insert_rowid(call.Db());
                              return ERROR_SUCCESS;
                          });
        if (e != ERROR_SUCCESS) return e;
    }
    if ((e = write.Commit()) != ERROR_SUCCESS) return e;
    // Cached walks and children are dropped only after the commit and only when rows were added,
    // because they may record the new keys as absent.
    if (created) {
        if (ReadCache* cache = call.Cache()) cache->ForgetKeys();
    }
    *result = NewHandle(id, std::move(full), access);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    std::lock_guard lock(handlesMutex);
    // Erasing drops the map's reference, while calls already running keep their own. A second
    // close of the same handle finds nothing and returns ERROR_INVALID_HANDLE.
    return LiveHandles().erase(key) == 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* cbData) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
    // The argument and access checks come before the store is opened.
    if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    const std::string folded = Fold(ValueName(name));
    ReadCache::Value read;
    const ReadCache::Value* value = &read;
    // A missing value is cached as well, with exists false, so a repeated miss does not query the
    // store.
    if (ReadCache* cache = call.Cache()) {
        // Inside a snapshot or a batch the value is read once and kept.
        const std::string cacheKey = ReadCache::Key(key->id, folded);
        auto it = cache->values.find(cacheKey);
        if (it == cache->values.end()) {
            if ((e = ReadValue(call, key->id, folded, &read)) != ERROR_SUCCESS) return e;
            it = cache->values.emplace(cacheKey, std::move(read)).first;
        }
        value = &it->second;
    } else if ((e = ReadValue(call, key->id, folded, &read)) != ERROR_SUCCESS) {
        return e;
    }
    // The type is set only when the value exists; CopyData then handles the size query and the
    // small-buffer case.
    if (value->exists) {
        if (type != nullptr) *type = static_cast<DWORD>(value->type);
        return CopyData(value->data, data, cbData);
    }
    // No value: tell a deleted key from a missing value.
    LONG alive = CheckAlive(call, key->id);
    return alive != ERROR_SUCCESS ? alive : ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD cbData) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    std::string_view valueName = ValueName(name);
    // REG_DWORD data must be exactly 4 bytes; other types take any length up to MAX_VALUE_DATA,
    // and empty data may come with a null pointer.
    if (valueName.size() > MAX_VALUE_NAME || cbData > MAX_VALUE_DATA)
        return ERROR_INVALID_PARAMETER;
    if (data == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && cbData != 4) return ERROR_INVALID_PARAMETER;
    if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (platform::FaultHit("registry.write")) return ERROR_CANTWRITE;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    WriteScope write(call);
    if ((e = write.Begin(false)) != ERROR_SUCCESS) return e;
    int changes = 0;
    const std::string folded = Fold(valueName);
    // One statement inserts or replaces the value, but only if the key row still exists and no
    // denied_writes row covers the key's path. On a name clash only type and data change, so the
    // stored name keeps its first spelling.
    e = WithStatement(
        call,
        "INSERT INTO key_values(key, name, name_folded, type, data) "
        "SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1) "
        "AND NOT EXISTS(" DENIED_BELOW("?6") ") "
        "ON CONFLICT(key, name_folded) DO UPDATE SET type = excluded.type, data = excluded.data",
        [&](Stmt& s) {
            s.Bind(1, key->id);
            s.Bind(2, valueName);
            s.Bind(3, std::string_view(folded));
            s.Bind(4, static_cast<std::int64_t>(type));
            s.BindBlob(5, data, cbData);
            s.Bind(6, std::string_view(key->pathFolded));
            return StepCountingChanges(call, s, &changes);
        });
    if (e != ERROR_SUCCESS) return e;
    // Zero changed rows means the key is gone or its path is denied; CheckAlive identifies the
    // first case, and ERROR_ACCESS_DENIED covers the second.
    if (changes > 0) {
        if (ReadCache* cache = call.Cache()) cache->ForgetValue(key->id, folded);
        return ERROR_SUCCESS;
    }
    e = CheckAlive(call, key->id);
    return e != ERROR_SUCCESS ? e : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValue(HKEY key, const char* name) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (platform::FaultHit("registry.write")) return ERROR_CANTWRITE;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    WriteScope write(call);
    if ((e = write.Begin(false)) != ERROR_SUCCESS) return e;
    const std::string folded = Fold(ValueName(name));
    int changes = 0;
    // One statement, atomic by itself: nothing is deleted below a denied key.
    e = WithStatement(call,
                      "DELETE FROM key_values WHERE key = ?1 AND name_folded = ?2 "
                      "AND NOT EXISTS(" DENIED_BELOW("?3") ")",
                      [&](Stmt& s) {
                          s.Bind(1, key->id);
                          s.Bind(2, std::string_view(folded));
                          s.Bind(3, std::string_view(key->pathFolded));
                          return StepCountingChanges(call, s, &changes);
                      });
    if (e != ERROR_SUCCESS) return e;
    if (changes > 0) {
        if (ReadCache* cache = call.Cache()) cache->ForgetValue(key->id, folded);
        return ERROR_SUCCESS;
    }
    // Nothing deleted: a deleted key, a denied one, or no such value.
    if ((e = CheckAlive(call, key->id)) != ERROR_SUCCESS) return e;
    if ((e = CheckDenied(call, key->pathFolded)) != ERROR_SUCCESS) return e;
    return ERROR_FILE_NOT_FOUND;
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    // A null subKey is rejected and an empty one yields no parts, so a key can never be deleted
    // through its own handle.
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> parts;
    LONG e = SplitPath(subKey, &parts);
    if (e != ERROR_SUCCESS) return e;
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    if (platform::FaultHit("registry.write")) return ERROR_CANTWRITE;
    StoreCall call;
    if ((e = call.Open()) != ERROR_SUCCESS) return e;
    WriteScope write(call);
    if ((e = write.Begin()) != ERROR_SUCCESS) return e;
    std::size_t found = 0;
    std::int64_t id = 0;
    std::string path;
    // The walk starts at the given handle's key, not at the root.
    if ((e = Walk(call, key, parts, &found, &id, &path)) != ERROR_SUCCESS) return e;
    if (found != parts.size()) return ERROR_FILE_NOT_FOUND;
    if ((e = CheckDenied(call, path)) != ERROR_SUCCESS) return e;
    bool hasChildren = false;
    e = WithStatement(call, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1", [&](Stmt& s) {
        s.Bind(1, id);
        int rc = s.Step();
        if (rc == SQLITE_ROW)
            hasChildren = true;
        else if (rc != SQLITE_DONE)
            return call.Error(rc);
        return ERROR_SUCCESS;
    });
    if (e != ERROR_SUCCESS) return e;
    // Only leaf keys are deleted; a key with subkeys gives ERROR_ACCESS_DENIED and nothing
    // changes.
    if (hasChildren) return ERROR_ACCESS_DENIED;
    // Values go first, then the key row, both in the same write scope, which is committed below.
    for (const char* sql :
         {"DELETE FROM key_values WHERE key = ?1", "DELETE FROM keys WHERE id = ?1"}) {
        e = WithStatement(call, sql, [&](Stmt& s) {
            s.Bind(1, id);
            int rc = s.Step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : call.Error(rc);
        });
        if (e != ERROR_SUCCESS) return e;
    }
    if ((e = write.Commit()) != ERROR_SUCCESS) return e;
    if (ReadCache* cache = call.Cache()) cache->ForgetKeys();
    return ERROR_SUCCESS;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    if (name == nullptr || cchName == nullptr) return ERROR_INVALID_PARAMETER;
    if ((key->access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    ReadScope read(call);
    if ((e = read.Begin()) != ERROR_SUCCESS) return e;
    if ((e = CheckAlive(call, key->id)) != ERROR_SUCCESS) return e;
    std::optional<std::string> found;
    ReadCache* cache = call.Cache();
    // The cache key is the parent id plus the raw bytes of index, and an index past the end is
    // cached as an empty optional.
    const std::string cacheKey =
        cache == nullptr
            ? std::string()
            : ReadCache::Key(key->id,
                             std::string_view(reinterpret_cast<const char*>(&index), sizeof index));
    auto it =
        cache == nullptr ? decltype(cache->subkeyNames.end())() : cache->subkeyNames.find(cacheKey);
    if (cache != nullptr && it != cache->subkeyNames.end()) {
        found = it->second;
    } else {
        if ((e = SubkeyName(call, key->id, index, &found)) != ERROR_SUCCESS) return e;
        if (cache != nullptr) cache->subkeyNames.emplace(cacheKey, found);
    }
    if (!found) return ERROR_NO_MORE_ITEMS;
    return CopyName(*found, name, cchName);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data,
                  DWORD* cbData) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    if (name == nullptr || cchName == nullptr) return ERROR_INVALID_PARAMETER;
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
    if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    ReadScope read(call);
    if ((e = read.Begin()) != ERROR_SUCCESS) return e;
    if ((e = CheckAlive(call, key->id)) != ERROR_SUCCESS) return e;
    // Values are enumerated in folded-name order without caching. CopyName runs first, so a name
    // buffer that is too small returns ERROR_MORE_DATA with type and data left untouched.
    return WithStatement(call,
                         "SELECT name, type, data FROM key_values WHERE key = ?1 "
                         "ORDER BY name_folded LIMIT 1 OFFSET ?2",
                         [&](Stmt& s) {
                             s.Bind(1, key->id);
                             s.Bind(2, static_cast<std::int64_t>(index));
                             int rc = s.Step();
                             if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
                             if (rc != SQLITE_ROW) return call.Error(rc);
                             LONG r = CopyName(s.Text(0), name, cchName);
                             if (r != ERROR_SUCCESS) return r;
                             if (type != nullptr) *type = static_cast<DWORD>(s.Int(1));
                             return CopyData(s.Blob(2), data, cbData);
                         });
}

LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values,
                     DWORD* maxValueNameLen, DWORD* maxValueLen) {
    const auto keyRef = Lookup(key);
    if (!keyRef) return ERROR_INVALID_HANDLE;
    if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return e;
    ReadScope read(call);
    if ((e = read.Begin()) != ERROR_SUCCESS) return e;
    if ((e = CheckAlive(call, key->id)) != ERROR_SUCCESS) return e;
    // Every out pointer is optional; a null one is skipped.
    auto set = [](DWORD* out, std::int64_t v) {
        if (out != nullptr) *out = static_cast<DWORD>(v);
    };
    // Lengths are byte counts: casting names to BLOB makes length() count bytes rather than
    // characters, and coalesce gives 0 for a key with no subkeys or values.
    e = WithStatement(
        call,
        "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
        [&](Stmt& s) {
            s.Bind(1, key->id);
            int rc = s.Step();
            if (rc != SQLITE_ROW) return call.Error(rc);
            set(subKeys, s.Int(0));
            set(maxSubKeyLen, s.Int(1));
            return ERROR_SUCCESS;
        });
    if (e != ERROR_SUCCESS) return e;
    return WithStatement(call,
                         "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                         "coalesce(max(length(data)), 0) FROM key_values WHERE key = ?1",
                         [&](Stmt& s) {
                             s.Bind(1, key->id);
                             int rc = s.Step();
                             if (rc != SQLITE_ROW) return call.Error(rc);
                             set(values, s.Int(0));
                             set(maxValueNameLen, s.Int(1));
                             set(maxValueLen, s.Int(2));
                             return ERROR_SUCCESS;
                         });
}

}  // namespace win

namespace platform {

RegistrySnapshot::RegistrySnapshot() {
    detail::BeginSnapshot();
}

RegistrySnapshot::~RegistrySnapshot() {
    detail::EndSnapshot();
}

// The batch lasts for this object's lifetime; the destructor ends it whether or not Commit or
// Abandon was called.
RegistryBatch::RegistryBatch() {
    detail::BeginBatch();
}

RegistryBatch::~RegistryBatch() {
    detail::EndBatch();
}

win::LONG RegistryBatch::Commit() {
    // In a nested batch, Commit only reports success and the outermost one commits; done_ records
    // that this object was committed or abandoned.
    if (detail::BatchDepth() > 1) return win::ERROR_SUCCESS;
    done_ = true;
    return detail::CommitBatch();
}

void RegistryBatch::Abandon() {
    done_ = true;
    detail::AbandonBatch();
}

win::LONG DenyRegistryWrites(const std::string& keyPath, bool deny) {
    std::string_view path(keyPath);
    // The hive prefix is stripped only when it is a whole component: "HKLM\Software" loses it,
    // while "HKLMX\Software" keeps it.
    for (std::string_view prefix : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        if (path.size() >= prefix.size() && Fold(path.substr(0, prefix.size())) == prefix &&
            (path.size() == prefix.size() || path[prefix.size()] == '\\')) {
            path.remove_prefix(prefix.size());
            break;
        }
    }
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    // After trimming, "HKLM\Software\" becomes Software; an empty result stores the empty path,
    // which the denial test treats as denying every key.
    const std::string folded = Fold(path);
    detail::StoreCall call;
    win::LONG e = call.Open();
    if (e != win::ERROR_SUCCESS) return e;
    WriteScope write(call);
    e = write.Begin(false);
    if (e != win::ERROR_SUCCESS) return e;
    // Denying the same path twice, or allowing a path that was never denied, both succeed without
    // change.
    e = WithStatement(call,
                      deny ? "INSERT OR IGNORE INTO denied_writes(path_folded) VALUES(?1)"
                           : "DELETE FROM denied_writes WHERE path_folded = ?1",
                      [&](Stmt& s) {
                          s.Bind(1, std::string_view(folded));
                          int rc = s.Step();
                          return rc == SQLITE_DONE ? win::ERROR_SUCCESS : call.Error(rc);
                      });
    if (e == win::ERROR_SUCCESS) {
        // One row affects every path below it, so all cached denial answers are dropped.
        if (detail::ReadCache* cache = call.Cache()) cache->denied.clear();
    }
    return e;
}

std::string RegistryHealth() {
    return detail::StoreHealth();
}

}  // namespace platform
