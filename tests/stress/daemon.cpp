#include "daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/control.h"

namespace stress {

Daemon::Daemon(const std::string& scenario) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string dir = machine_.path().string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(STRESS_WLSIMD, STRESS_WLSIMD, "--machine", dir.c_str(), "--scenario",
              scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (pid > 0 && line.rfind("ready", 0) == 0) {
        pid_ = pid;
    } else {
        ADD_FAILURE() << "wlsimd did not start: " << line;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

Daemon::~Daemon() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool Daemon::Control(const std::vector<std::string>& args) const {
    // Straight to the control socket: spawning wlsim takes long enough on a
    // busy machine to miss the moment a test aims at.
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    std::string answer;
    std::string error;
    const bool sent = sim::SendControlCommand(machine_.path() / "sim-control", line, &answer, &error);
    if (!sent || answer.rfind("ok", 0) != 0) ADD_FAILURE() << line << ": " << error << answer;
    return sent && answer.rfind("ok", 0) == 0;
}

}  // namespace stress
