// Exit codes of the console utility: its whole answer to a setup script,
// together with the global atoms and the texts of H and M.
#pragma once

namespace regtool {

enum ExitCode : int {
    kExitDone = 0,
    kExitNoCommand = 1,          ///< no command letter, or a letter not in the table
    kExitNoAdapter = 2,          ///< no adapter installed
    kExitStoreFailed = 3,        ///< the key text cannot be stored
    kExitBadCommandLine = 4,     ///< malformed command line
    kExitWrongDriver = 5,        ///< stored or running driver is not version 7.44
    kExitDriverUnreachable = 6,  ///< the driver cannot be reached
    kExitNoClientManager = 100,  ///< @: Client Manager absent (101: present)
    kExitRadioBase = 200,        ///< R 2: 200 + DriverEnable
    kExitMoreAdapters = 300,     ///< #: two or more adapters (301: fewer)
};

}  // namespace regtool
