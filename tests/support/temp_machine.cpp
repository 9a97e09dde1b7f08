/*
 * Gives one test its own machine directory. The constructor records the current machine, creates a
 * unique directory with mkdtemp, switches to it and creates the machine there. Failures are
 * reported through ADD_FAILURE rather than thrown.
 */
#include "support/temp_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/machine.h"

namespace testsupport {

TempMachine::TempMachine() : previous_(platform::MachineDir()) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "skyvane-machine-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place; on failure path_ stays empty, so the
    // destructor only restores the previous machine.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary machine directory in " << base;
        return;
    }
    path_ = pattern;
    platform::UseMachine(path_);
    std::string error;
    if (!platform::EnsureMachine(&error))
        ADD_FAILURE() << "cannot create the machine " << path_ << ": " << error;
}

TempMachine::~TempMachine() {
    // The previous machine is restored first; errors from removing the directory are swallowed
    // through ec.
    platform::UseMachine(previous_);
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace testsupport
