// A temporary machine served by a wlsimd daemon, steered through its
// control socket.
#pragma once

#include <string>
#include <vector>

#include "support/daemon.h"
#include "support/temp_machine.h"

namespace stress {

/// Starts wlsimd with a scenario on a fresh machine (this process uses the
/// machine too) and stops it at the end.
class Daemon {
  public:
    explicit Daemon(const std::string& scenario = "xp");
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// True when the daemon serves.
    bool ready() const { return daemon_.Ready(); }
    const testsupport::TempMachine& machine() const { return machine_; }
    /// Sends the control command ARGS (as `wlsim ARGS...` would); true when
    /// the daemon answers "ok".
    bool Control(const std::vector<std::string>& args) const;

  private:
    testsupport::TempMachine machine_;
    testsupport::Daemon daemon_;
};

}  // namespace stress
