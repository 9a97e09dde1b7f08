/*
 * Carries out wlreg delete on HKEY_LOCAL_MACHINE: it removes a whole key tree, or, with /v, /ve or
 * /va, values inside one key. Each path first opens the target, so a missing key or value fails
 * before the user is asked. Confirmation is skipped only with /f. Value deletions run inside a
 * platform::RegistryBatch, which is committed only when every RegDeleteValue succeeded and
 * abandoned otherwise.
 */
#include <iostream>

#include "platform/registry.h"
#include "regfile/regtree.h"
#include "wlreg/wlreg.h"

namespace wlreg {

using namespace win;

int Delete(const std::vector<std::string>& argv, Io& io) {
    Args args;
    std::string error;
    if (!ParseArgs(argv, {{"v", true}, {"ve", false}, {"va", false}, {"f", false}}, &args, &error))
        return Fail(io, error);
    if (args.positional.size() != 1)
        return Fail(io, "Invalid syntax. Usage: wlreg delete KEY [/v NAME | /ve | /va] [/f]");
    // Has returns bool, so the sum counts how many of the three switches were given; two or more
    // is rejected.
    if (args.Has("v") + args.Has("ve") + args.Has("va") > 1)
        return Fail(io, "Invalid syntax. Give one of /v, /ve, /va.");
    std::string path;
    if (!KeyArgument(args.positional[0], &path)) return Fail(io, "Invalid key name.");
    const bool force = args.Has("f");

    if (!args.Has("v") && !args.Has("ve") && !args.Has("va")) {
        // An empty path means HKEY_LOCAL_MACHINE itself, which this branch refuses with
        // ERROR_ACCESS_DENIED.
        if (path.empty()) return FailWin32(io, ERROR_ACCESS_DENIED);
        HKEY probe = nullptr;
        // The probe only proves the key opens for reading; its handle is closed at once and the
        // tree is removed by path.
        LONG e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &probe);
        if (e != ERROR_SUCCESS) return FailWin32(io, e);
        RegCloseKey(probe);
        if (!force && !Confirm(io, "Permanently delete the registry key " + FullKeyName(path))) {
            io.out << "The operation was canceled by the user.\n";
            return 1;
        }
        e = regfile::DeleteTree(path);
        if (e != ERROR_SUCCESS) return FailWin32(io, e);
        io.out << "The operation completed successfully.\n";
        return 0;
    }

    HKEY key = nullptr;
    LONG e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.empty() ? nullptr : path.c_str(), KEY_ALL_ACCESS,
                          &key);
    if (e != ERROR_SUCCESS) return FailWin32(io, e);
    std::vector<std::string> names;
    if (args.Has("va")) {
        DWORD maxName = 0;
        // The name buffer is sized from the length RegQueryInfoKey reports plus one for the
        // terminator; if that query fails the loop never runs and its error is reported below.
        e = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &maxName, nullptr);
        std::string name(maxName + 1, '\0');
        // Enumeration stops at the first non-success code: ERROR_NO_MORE_ITEMS is the normal end
        // and becomes success, any other code aborts.
        for (DWORD i = 0; e == ERROR_SUCCESS; ++i) {
            DWORD cch = static_cast<DWORD>(name.size());
            e = RegEnumValue(key, i, name.data(), &cch, nullptr, nullptr, nullptr);
            if (e == ERROR_SUCCESS) names.emplace_back(name.data(), cch);
        }
        if (e == ERROR_NO_MORE_ITEMS) e = ERROR_SUCCESS;
    } else {
        names.push_back(args.Has("v") ? args.options["v"] : std::string());
        DWORD size = 0;
        // Querying the size only checks that the value exists before the confirmation question.
        e = RegQueryValueEx(key, names[0].c_str(), nullptr, nullptr, &size);
    }
    if (e != ERROR_SUCCESS) {
        RegCloseKey(key);
        return FailWin32(io, e);
    }
    const std::string what =
        args.Has("va")
            ? "all values under the registry key " + FullKeyName(path)
            : "the registry value " + (names[0].empty() ? std::string("(Default)") : names[0]);
    if (!force && !Confirm(io, "Delete " + what)) {
        RegCloseKey(key);
        io.out << "The operation was canceled by the user.\n";
        return 1;
    }
    {
        platform::RegistryBatch batch;
        // Deletion stops at the first failure, and that RegDeleteValue error is the one reported.
        for (const auto& n : names) {
            e = RegDeleteValue(key, n.c_str());
            if (e != ERROR_SUCCESS) break;
        }
        if (e != ERROR_SUCCESS) {
            batch.Abandon();
        } else {
            e = batch.Commit();
        }
    }
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) return FailWin32(io, e);
    io.out << "The operation completed successfully.\n";
    return 0;
}

}  // namespace wlreg
