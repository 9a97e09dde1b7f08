#include "daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_program.h"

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
    std::vector<std::string> argv{STRESS_WLSIM, "--machine", machine_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProgramResult r = testsupport::RunProgram(argv);
    if (r.exitCode != 0) ADD_FAILURE() << "wlsim failed: " << r.err;
    return r.exitCode == 0;
}

}  // namespace stress
