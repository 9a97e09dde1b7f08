#include "daemon.h"

#include <gtest/gtest.h>

#include "sim/control.h"

namespace stress {

Daemon::Daemon(const std::string& scenario)
    : daemon_(STRESS_WLSIMD, {"--machine", machine_.path().string(), "--scenario", scenario},
              machine_.path()) {
    if (!daemon_.Ready()) ADD_FAILURE() << "wlsimd did not start: " << daemon_.ReadyLine();
}

bool Daemon::Control(const std::vector<std::string>& args) const {
    // Straight to the control socket: spawning wlsim takes long enough on a
    // busy machine to miss the moment a test aims at.
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    std::string answer;
    std::string error;
    const bool sent =
        sim::SendControlCommand(machine_.path() / "sim-control", line, &answer, &error);
    if (!sent || answer.rfind("ok", 0) != 0) ADD_FAILURE() << line << ": " << error << answer;
    return sent && answer.rfind("ok", 0) == 0;
}

}  // namespace stress
