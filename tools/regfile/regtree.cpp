/*
 * Reads, deletes and writes subtrees below HKEY_LOCAL_MACHINE through the platform registry calls,
 * using regfile's Key and Value as the shared form. ReadTree opens the start key and ReadKey
 * records its values, then recurses into each subkey depth-first, so a key always precedes its
 * descendants in the output. DeleteTree and Apply each open a platform::RegistryBatch before
 * changing anything; they commit it at the end or abandon it at the first error. DeleteTreeInBatch
 * is the deletion step both use while that batch is open.
 */
#include "regfile/regtree.h"

#include "platform/registry.h"

namespace regfile {
namespace {

using namespace win;

// An empty base is the root, so a child of the root gets no leading backslash.
std::string Join(const std::string& base, const std::string& name) {
    return base.empty() ? name : base + "\\" + name;
}

LONG ReadKey(HKEY key, const std::string& path, std::vector<Key>* keys, bool recursive) {
    // The maximum name and data sizes sized here bound the buffers used for every value enumerated
    // below.
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    LONG e = RegQueryInfoKey(key, &subKeys, &maxSubKey, &values, &maxName, &maxData);
    if (e != ERROR_SUCCESS) return e;
    Key out;
    out.path = path;
    // One extra character leaves room for the terminator that the enumeration writes after the
    // name.
    std::string name(maxName + 1, '\0');
    for (DWORD i = 0;; ++i) {
        Value v;
        DWORD cch = static_cast<DWORD>(name.size());
        DWORD type = 0;
        v.data.resize(maxData);
        DWORD cb = maxData;
        e = RegEnumValue(key, i, name.data(), &cch, &type, v.data.data(), &cb);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e == ERROR_MORE_DATA)
            return ReadKey(key, path, keys, recursive);  // changed meanwhile: read again
        if (e != ERROR_SUCCESS) return e;
        v.name.assign(name.data(), cch);
        v.type = type;
        v.data.resize(cb);
        out.values.push_back(std::move(v));
    }
    keys->push_back(std::move(out));
    if (!recursive) return ERROR_SUCCESS;
    // All child names are collected before any child is opened, so enumerating this key finishes
    // before the nested reads start.
    std::vector<std::string> children;
    std::string child(maxSubKey + 1, '\0');
    for (DWORD i = 0;; ++i) {
        DWORD cch = static_cast<DWORD>(child.size());
        e = RegEnumKeyEx(key, i, child.data(), &cch);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS) return e;
        children.emplace_back(child.data(), cch);
    }
    for (const auto& c : children) {
        HKEY sub = nullptr;
        e = RegOpenKeyEx(key, c.c_str(), KEY_READ, &sub);
        // A child deleted since it was listed is skipped rather than failing the whole read.
        if (e == ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
        if (e != ERROR_SUCCESS) return e;
        e = ReadKey(sub, Join(path, c), keys, true);
        // The handle is closed before the result is checked, so an error does not leave it open.
        RegCloseKey(sub);
        if (e != ERROR_SUCCESS) return e;
    }
    return ERROR_SUCCESS;
}

LONG DeleteChildren(HKEY key) {
    // Always asks for index 0, because deleting a subkey shifts the remaining ones down. Each
    // subkey is emptied recursively before RegDeleteKey removes it.
    char name[MAX_KEY_NAME + 1];
    while (true) {
        DWORD cch = sizeof name;
        LONG e = RegEnumKeyEx(key, 0, name, &cch);
        if (e == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (e != ERROR_SUCCESS) return e;
        HKEY sub = nullptr;
        e = RegOpenKeyEx(key, name, KEY_ALL_ACCESS, &sub);
        if (e != ERROR_SUCCESS) return e;
        e = DeleteChildren(sub);
        RegCloseKey(sub);
        if (e == ERROR_SUCCESS) e = RegDeleteKey(key, name);
        if (e != ERROR_SUCCESS) return e;
    }
}

LONG DeleteTreeInBatch(const std::string& path) {
    // The root itself is never deleted; only its subkeys can be.
    if (path.empty()) return ERROR_ACCESS_DENIED;  // HKEY_LOCAL_MACHINE itself
    HKEY key = nullptr;
    LONG e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS, &key);
    if (e != ERROR_SUCCESS) return e;
    e = DeleteChildren(key);
    // The handle is closed before the key itself is deleted; a missing key returns the open error,
    // ERROR_FILE_NOT_FOUND, which Apply tolerates.
    RegCloseKey(key);
    if (e == ERROR_SUCCESS) e = RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
    return e;
}

}  // namespace

LONG ReadTree(const std::string& path, std::vector<Key>* keys, bool recursive) {
    HKEY key = nullptr;
    // A nullptr subkey name opens HKEY_LOCAL_MACHINE itself for an empty path.
    LONG e =
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.empty() ? nullptr : path.c_str(), KEY_READ, &key);
    if (e != ERROR_SUCCESS) return e;
    e = ReadKey(key, path, keys, recursive);
    RegCloseKey(key);
    return e;
}

LONG DeleteTree(const std::string& path) {
    // The batch must exist before the deletion starts so that a failure part-way can be abandoned
    // as a whole.
    platform::RegistryBatch batch;
    LONG e = DeleteTreeInBatch(path);
    if (e != ERROR_SUCCESS) {
        batch.Abandon();
        return e;
    }
    return batch.Commit();
}

LONG Apply(const std::vector<Key>& keys, int* failedLine) {
    // Keys are applied in order, so a deletion section followed by a section for the same path
    // recreates the key empty. On failure *failedLine names the key or value line that failed; it
    // is set to 0 when only the commit fails, and failedLine may be null.
    platform::RegistryBatch batch;
    auto fail = [&](LONG e, int line) {
        batch.Abandon();
        if (failedLine != nullptr) *failedLine = line;
        return e;
    };
    for (const Key& k : keys) {
        if (k.remove) {
            LONG e = DeleteTreeInBatch(k.path);
            if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return fail(e, k.line);
            continue;
        }
        HKEY key = nullptr;
        LONG e = RegCreateKeyEx(HKEY_LOCAL_MACHINE, k.path.empty() ? nullptr : k.path.c_str(),
                                KEY_ALL_ACCESS, &key);
        if (e != ERROR_SUCCESS) return fail(e, k.line);
        for (const Value& v : k.values) {
            e = v.remove ? RegDeleteValue(key, v.name.c_str())
                         : RegSetValueEx(key, v.name.c_str(), v.type, v.data.data(),
                                         static_cast<DWORD>(v.data.size()));
            // Deleting a value that does not exist counts as success, like deleting a missing key
            // above.
            if (e == ERROR_FILE_NOT_FOUND && v.remove) e = ERROR_SUCCESS;
            if (e != ERROR_SUCCESS) {
                RegCloseKey(key);
                return fail(e, v.line);
            }
        }
        RegCloseKey(key);
    }
    LONG e = batch.Commit();
    if (e != ERROR_SUCCESS && failedLine != nullptr) *failedLine = 0;
    return e;
}

std::string ErrorText(LONG error) {
    // Unlisted numbers fall back to "Error N." with the decimal value.
    switch (error) {
        case ERROR_SUCCESS:
            return "The operation completed successfully.";
        case ERROR_FILE_NOT_FOUND:
            return "The system was unable to find the specified registry key or value.";
        case ERROR_ACCESS_DENIED:
            return "Access is denied.";
        case ERROR_INVALID_PARAMETER:
            return "The parameter is incorrect.";
        case ERROR_BUSY:
            return "The registry is in use by another process; try again.";
        case ERROR_BADDB:
        case ERROR_REGISTRY_CORRUPT:
            return "The registry database is corrupt.";
        case ERROR_CANTOPEN:
            return "The registry database cannot be opened.";
        case ERROR_CANTREAD:
            return "The registry database cannot be read.";
        case ERROR_CANTWRITE:
            return "The registry database cannot be written.";
        case ERROR_REGISTRY_IO_FAILED:
            return "An I/O operation on the registry database failed.";
        case ERROR_KEY_DELETED:
            return "The key has been marked for deletion.";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "Not enough memory.";
        default:
            return "Error " + std::to_string(error) + ".";
    }
}

}  // namespace regfile
