// The machine: one directory holding all state of one emulated Windows
// computer (registry database, device sockets, DOS device names, Windows and
// system directories).
#pragma once

#include <filesystem>
#include <string>

namespace platform {

/// `$XDG_STATE_HOME/skyvane-air/machine`, or `~/.local/state/skyvane-air/machine`.
std::filesystem::path DefaultMachineDir();

/// The machine this process uses: the one set by UseMachine, else
/// `SKYVANE_MACHINE`, else DefaultMachineDir(). Decided at first use.
std::filesystem::path MachineDir();

/// Switches this process to another machine directory. Closes the registry
/// connection of the previous machine; open registry keys and device handles
/// of the old machine must be closed before. Tests use it to get a fresh
/// temporary machine each.
void UseMachine(const std::filesystem::path& dir);

/// Creates the machine in MachineDir() when it does not exist yet, as a
/// Windows XP computer (5.1, build 2600, "Service Pack 2") named after the
/// host. Returns false with a reason in *error when the machine cannot be
/// created or its registry cannot be opened.
bool EnsureMachine(std::string* error = nullptr);

/// `windows/` of the machine.
std::filesystem::path WindowsDir();
/// `windows/system32` on the NT family, `windows/system` on 9x (decided by the
/// version recorded in the registry).
std::filesystem::path SystemDir();

}  // namespace platform
