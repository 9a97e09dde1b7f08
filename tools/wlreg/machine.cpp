/*
 * Provides the wlreg atoms, machine, deny and allow subcommands, which report on or adjust the
 * emulated machine rather than edit values. Machine makes sure the machine directory is usable,
 * then prints the recorded Windows version, computer name, directories, device objects and DOS
 * names, gathering the last two by listing directories with Entries. Atoms checks
 * platform::RegistryHealth before listing the atom table. Deny and Allow share SetDenied, which
 * passes a flag to platform::DenyRegistryWrites for one key.
 */
#include "platform/machine.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/atoms.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "wlreg/wlreg.h"

namespace wlreg {
namespace {

// Returns the sorted names in dir, skipping each name that starts with a dot, which also drops .
// and ..; a directory that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int SetDenied(const std::vector<std::string>& argv, Io& io, bool deny) {
    Args args;
    std::string error;
    if (!ParseArgs(argv, {}, &args, &error)) return Fail(io, error);
    if (args.positional.size() != 1)
        return Fail(
            io, std::string("Invalid syntax. Usage: wlreg ") + (deny ? "deny" : "allow") + " KEY");
    std::string path;
    if (!KeyArgument(args.positional[0], &path)) return Fail(io, "Invalid key name.");
    // The path handed over is the part below HKEY_LOCAL_MACHINE returned by KeyArgument.
    win::LONG e = platform::DenyRegistryWrites(path, deny);
    if (e != win::ERROR_SUCCESS) return FailWin32(io, e);
    io.out << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

int Atoms(const std::vector<std::string>& argv, Io& io) {
    if (!argv.empty()) return Fail(io, "Invalid syntax. Usage: wlreg atoms");
    // A non-empty health text becomes the error message and no atoms are listed.
    std::string health = platform::RegistryHealth();
    if (!health.empty()) return Fail(io, health);
    for (const auto& a : platform::ListAtoms()) {
        char atom[16];
        // Atoms print as at least four upper-case hex digits, e.g. 49153 becomes 0xC001, followed
        // by the reference count and the name.
        std::snprintf(atom, sizeof atom, "0x%04X", static_cast<unsigned>(a.atom));
        io.out << atom << "    " << a.references << "    " << a.name << "\n";
    }
    return 0;
}

int Machine(const std::vector<std::string>& argv, Io& io) {
    if (!argv.empty()) return Fail(io, "Invalid syntax. Usage: wlreg machine");
    std::string error;
    // EnsureMachine must succeed before anything is printed; its error text is appended after the
    // machine directory path.
    if (!platform::EnsureMachine(&error))
        return Fail(io,
                    "The machine " + platform::MachineDir().string() + " cannot be used: " + error);
    io.out << "Machine            " << platform::MachineDir().string() << "\n";
    win::OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (win::GetVersionEx(&info)) {
        const bool nt = info.dwPlatformId == win::VER_PLATFORM_WIN32_NT;
        io.out << "Windows            " << info.dwMajorVersion << "." << info.dwMinorVersion
               << " build " << (nt ? info.dwBuildNumber : info.dwBuildNumber & 0xFFFF);
        if (info.szCSDVersion[0] != '\0') io.out << " \"" << info.szCSDVersion << "\"";
        io.out << (nt ? " (NT family)" : " (Windows 9x)") << "\n";
    } else {
        io.out << "Windows            (no version recorded)\n";
    }
    char name[win::MAX_COMPUTERNAME_LENGTH + 1];
    // size starts at the buffer capacity; if GetComputerName fails, (none) is printed.
    win::DWORD size = sizeof name;
    io.out << "Computer name      " << (win::GetComputerName(name, &size) ? name : "(none)")
           << "\n";
    io.out << "Windows directory  " << platform::WindowsDir().string() << "\n";
    io.out << "System directory   " << platform::SystemDir().string() << "\n";
    io.out << "Device objects    ";
    auto devices = Entries(platform::MachineDir() / "Device");
    // Files in the system directory ending in .VXD or .vxd (no other case mixes) are appended
    // after the Device entries, so each part is sorted but the whole list is not.
    for (const auto& d : Entries(platform::SystemDir())) {
        if (d.size() > 4 && (d.substr(d.size() - 4) == ".VXD" || d.substr(d.size() - 4) == ".vxd"))
            devices.push_back(d);
    }
    if (devices.empty()) io.out << " (none)";
    for (const auto& d : devices)
        io.out << " " << (d.find('.') == std::string::npos ? "\\Device\\" + d : d);
    io.out << "\nDOS names         ";
    auto dos = Entries(platform::MachineDir() / "DosDevices");
    if (dos.empty()) io.out << " (none)";
    for (const auto& d : dos) {
        // Only names QueryDosDevice resolves are printed, so when none resolve the line ends empty
        // without (none).
        char target[1100];
        if (win::QueryDosDevice(d.c_str(), target, sizeof target) != 0)
            io.out << " " << d << " -> " << target;
    }
    io.out << "\n";
    return 0;
}

int Deny(const std::vector<std::string>& argv, Io& io) {
    return SetDenied(argv, io, true);
}
int Allow(const std::vector<std::string>& argv, Io& io) {
    return SetDenied(argv, io, false);
}

}  // namespace wlreg
