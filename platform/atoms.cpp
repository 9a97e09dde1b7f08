/*
 * Keeps a machine-wide atom table in the SQLite store reached through StoreCall, one row per
 * string atom holding its number, original name, folded name and reference count. Names of the
 * form "#N" map straight to integer atoms below 0xC000 and never touch the store. Each public
 * function opens its own StoreCall. Add and delete run their statements inside a WriteScope and
 * commit only when every step succeeded. Failures reach the caller through SetLastError plus the
 * Win32-style return value of each function.
 */
#include "platform/atoms.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/registry_store.h"

namespace {

using namespace win;
using platform::detail::Fold;
using platform::detail::Stmt;
using platform::detail::StoreCall;
using platform::detail::WriteScope;

constexpr ATOM kFirstStringAtom = 0xC000;
constexpr std::size_t kMaxAtomName = 255;

// "#123" names the integer atom 123 (1..0xBFFF). *isInteger false: a string atom.
bool ParseIntegerAtom(std::string_view name, ATOM* atom, bool* valid) {
    // Anything not shaped like '#' followed by digits up to the end, such as "#" or "#12a",
    // returns false and is treated as a string atom name.
    if (name.size() < 2 || name[0] != '#') return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), value);
    // An out-of-range number still consumes every digit, so "#99999999999" gets past this check
    // and is marked invalid below, as are "#0" and "#49152".
    if (end != name.data() + name.size()) return false;
    *valid = ec == std::errc() && value != 0 && value < kFirstStringAtom;
    *atom = static_cast<ATOM>(*valid ? value : 0);
    return true;
}

template <typename Fn>
LONG WithStatement(StoreCall& call, const char* sql, Fn&& fn) {
    int rc = SQLITE_OK;
    sqlite3_stmt* raw = call.Statement(sql, &rc);
    // A failed prepare becomes the store's error code, and fn never runs.
    if (raw == nullptr) return call.Error(rc);
    Stmt stmt(raw);
    return fn(stmt);
}

LONG Find(StoreCall& call, const std::string& folded, ATOM* atom) {
    return WithStatement(call, "SELECT atom FROM atoms WHERE name_folded = ?1", [&](Stmt& s) {
        s.Bind(1, std::string_view(folded));
        int rc = s.Step();
        if (rc == SQLITE_ROW) {
            *atom = static_cast<ATOM>(s.Int(0));
            return ERROR_SUCCESS;
        }
        // No matching row gives ERROR_FILE_NOT_FOUND, which GlobalAddAtom takes to mean the name
        // is not yet present.
        return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : call.Error(rc);
    });
}

// Returns 0 so callers can write return Fail(e) in place of an atom or a length.
ATOM Fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return 0;
}

}  // namespace

namespace win {

ATOM GlobalAddAtom(const char* name) {
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::string_view text(name);
    ATOM atom = 0;
    bool valid = false;
    // Integer names return at once: no reference is counted and no store is opened.
    if (ParseIntegerAtom(text, &atom, &valid)) return valid ? atom : Fail(ERROR_INVALID_PARAMETER);
    if (text.empty() || text.size() > kMaxAtomName) return Fail(ERROR_INVALID_PARAMETER);
    StoreCall call;
    LONG e = call.Open();
    if (e != ERROR_SUCCESS) return Fail(e);
    WriteScope write(call);
    if ((e = write.Begin()) != ERROR_SUCCESS) return Fail(e);
    const std::string folded = Fold(text);
    // The lookup runs after Begin, so the find and the update or insert that follows share one
    // write scope.
    e = Find(call, folded, &atom);
    if (e == ERROR_SUCCESS) {
        e = WithStatement(call, "UPDATE atoms SET refs = refs + 1 WHERE atom = ?1", [&](Stmt& s) {
            s.Bind(1, atom);
            int rc = s.Step();
            return rc == SQLITE_DONE ? ERROR_SUCCESS : call.Error(rc);
        });
    } else if (e == ERROR_FILE_NOT_FOUND) {
        // The lowest free atom number.
        e = WithStatement(
            call,
            "SELECT CASE WHEN NOT EXISTS(SELECT 1 FROM atoms WHERE atom = 49152) THEN 49152 ELSE "
            "(SELECT min(a.atom) + 1 FROM atoms a WHERE a.atom < 65535 AND "
            "NOT EXISTS(SELECT 1 FROM atoms b WHERE b.atom = a.atom + 1)) END",
            [&](Stmt& s) {
                int rc = s.Step();
                if (rc != SQLITE_ROW) return call.Error(rc);
                // NULL means no atom below 65535 has a free successor, i.e. the numbers are
                // exhausted. For example, with 49152, 49153 and 49155 taken, the smallest atom
                // whose successor is free is 49153, so the new atom is 49154.
                if (s.IsNull(0)) return ERROR_NOT_ENOUGH_MEMORY;
                atom = static_cast<ATOM>(s.Int(0));
                return ERROR_SUCCESS;
            });
        if (e == ERROR_SUCCESS) {
            e = WithStatement(
                call, "INSERT INTO atoms(atom, name, name_folded, refs) VALUES(?1, ?2, ?3, 1)",
                [&](Stmt& s) {
                    s.Bind(1, atom);
                    s.Bind(2, text);
                    s.Bind(3, std::string_view(folded));
                    int rc = s.Step();
                    return rc == SQLITE_DONE ? ERROR_SUCCESS : call.Error(rc);
                });
        }
    }
    // Commit happens only when the update or the insert succeeded.
    if (e == ERROR_SUCCESS) e = write.Commit();
    return e == ERROR_SUCCESS ? atom : Fail(e);
}

ATOM GlobalFindAtom(const char* name) {
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::string_view text(name);
    ATOM atom = 0;
    bool valid = false;
    if (ParseIntegerAtom(text, &atom, &valid)) return valid ? atom : Fail(ERROR_INVALID_PARAMETER);
    // Unlike GlobalAddAtom, an empty or over-long name reports not found rather than an invalid
    // parameter.
    if (text.empty() || text.size() > kMaxAtomName) return Fail(ERROR_FILE_NOT_FOUND);
    StoreCall call;
    LONG e = call.Open();
    if (e == ERROR_SUCCESS) e = Find(call, Fold(text), &atom);
    return e == ERROR_SUCCESS ? atom : Fail(e);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    // Integer atoms have no row, so deleting one reports success without touching the store.
    if (atom < kFirstStringAtom) return 0;
    StoreCall call;
    LONG e = call.Open();
    // Failure returns the atom itself, with the cause in the last error.
    if (e != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(e));
        return atom;
    }
    WriteScope write(call);
    if ((e = write.Begin()) == ERROR_SUCCESS) {
        int changes = 0;
        // The update changes a row only if the atom exists; zero changes stops the loop and
        // becomes ERROR_INVALID_HANDLE. The delete then removes the row once refs reaches 0: refs
        // 2 becomes 1 and the row stays, refs 1 becomes 0 and the row goes.
        for (const char* sql : {"UPDATE atoms SET refs = refs - 1 WHERE atom = ?1",
                                "DELETE FROM atoms WHERE atom = ?1 AND refs <= 0"}) {
            e = WithStatement(call, sql, [&](Stmt& s) {
                s.Bind(1, atom);
                int rc = s.Step();
                if (rc != SQLITE_DONE) return call.Error(rc);
                changes += sqlite3_changes(call.Db());
                return ERROR_SUCCESS;
            });
            if (e != ERROR_SUCCESS || changes == 0) break;
        }
        if (e == ERROR_SUCCESS && changes == 0) e = ERROR_INVALID_HANDLE;
        if (e == ERROR_SUCCESS) e = write.Commit();
    }
    if (e != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(e));
        return atom;
    }
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return Fail(ERROR_INVALID_PARAMETER);
    std::string name;
    if (atom == 0) return Fail(ERROR_INVALID_PARAMETER);
    if (atom < kFirstStringAtom) {
        // Integer atoms are rendered back as "#N" without opening the store.
        name = "#" + std::to_string(atom);
    } else {
        StoreCall call;
        LONG e = call.Open();
        if (e == ERROR_SUCCESS) {
            e = WithStatement(call, "SELECT name FROM atoms WHERE atom = ?1", [&](Stmt& s) {
                s.Bind(1, atom);
                int rc = s.Step();
                if (rc == SQLITE_ROW) {
                    name = std::string(s.Text(0));
                    return ERROR_SUCCESS;
                }
                return rc == SQLITE_DONE ? ERROR_INVALID_HANDLE : call.Error(rc);
            });
        }
        if (e != ERROR_SUCCESS) return Fail(e);
    }
    // Windows truncates to the buffer and answers the characters copied.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    // size is at least 1 here, so size - 1 leaves room for the terminator. A 5-character name in a
    // 4-byte buffer copies 3 characters and returns 3.
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

}  // namespace win

namespace platform {

std::vector<AtomEntry> ListAtoms() {
    std::vector<AtomEntry> out;
    detail::StoreCall call;
    // If the store cannot be opened the list is empty; a step error leaves whatever rows were read
    // before it.
    if (call.Open() != win::ERROR_SUCCESS) return out;
    WithStatement(call, "SELECT atom, name, refs FROM atoms ORDER BY atom", [&](Stmt& s) {
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            out.push_back({static_cast<win::ATOM>(s.Int(0)), std::string(s.Text(1)),
                           static_cast<unsigned>(s.Int(2))});
        }
        return rc == SQLITE_DONE ? win::ERROR_SUCCESS : call.Error(rc);
    });
    return out;
}

}  // namespace platform
