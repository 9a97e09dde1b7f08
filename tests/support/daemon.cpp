/*
 * Starts a helper program in the background for a test and waits until it says it is serving. The
 * constructor spawns the program with posix_spawn, with SKYVANE_MACHINE pointing at the given
 * machine, stdin on /dev/null and stdout on a pipe. It then reads that pipe one byte at a time
 * until the first newline, EOF or a 20-second deadline. Stop sends SIGTERM, reaps the child and
 * closes the pipe. The destructor calls Stop, so a daemon that never became ready is still
 * stopped.
 */
#include "support/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// Copies this process's environment without any SKYVANE_MACHINE entry (16 is the length of that
// prefix including its '=') and then appends the one for machine, so the child sees exactly one.
std::vector<std::string> EnvironmentWith(const std::filesystem::path& machine) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "SKYVANE_MACHINE=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("SKYVANE_MACHINE=" + machine.string());
    return env;
}

// The returned pointers point into strings, so strings must stay alive and unchanged until the
// spawn has used them; the trailing nullptr ends the argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// Starts program with stdout connected to outPipe (and stderr to errPipe
/// when given).
pid_t Spawn(const std::filesystem::path& program, std::vector<std::string> args,
            const std::filesystem::path& machine, int outPipe[2], int errPipe[2]) {
    std::vector<std::string> env = EnvironmentWith(machine);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin comes from /dev/null, so the daemon never reads the test process's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (errPipe != nullptr) posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    if (errPipe != nullptr) posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
    return pid;
}

int WaitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Daemon::Daemon(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& machine) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto fd 1, which
    // does not carry the flag over.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = Spawn(program, args, machine, out, nullptr);
    // The parent must drop its write end; otherwise read would never return 0 after the child
    // exits, and the loop would wait out the full deadline.
    close(out[1]);
    out_ = out[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out_, POLLIN, 0};
        // The 200 ms poll timeout lets the loop re-check the deadline even while the child prints
        // nothing.
        if (poll(&fd, 1, 200) <= 0) continue;
        char c;
        // Single-byte reads take nothing past the first line out of the pipe; EOF or a read error
        // ends the wait with ready_ false.
        if (read(out_, &c, 1) != 1) break;
        if (c == '\n') {
            // A first line "ready 1" sets ready_; any other first line is kept in line_ but leaves
            // ready_ false.
            ready_ = line_.rfind("ready", 0) == 0;
            break;
        }
        line_.push_back(c);
    }
}

int Daemon::Stop() {
    // pid_ is -1 after a first Stop, so the call from the destructor does nothing more.
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    // A daemon ended by the signal itself rather than by exiting gives -1.
    const int status = WaitStatus(pid_);
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    return status;
}

Daemon::~Daemon() {
    Stop();
}

}  // namespace testsupport
