// Running programs for the console utility's tests: one-shot runs with their
// exit status and output, and a daemon kept running for a test's duration.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace regtool_test {

struct ProgramRun {
    int status = -1;  ///< exit status (0..255), or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

/// Runs program with args (argv[0] is the program path) and the current
/// environment plus SKYVANE_MACHINE=machine; waits for it to end.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& machine);

/// A program started in the background that announces with a first line on
/// its standard output that it is ready; stopped with SIGTERM on destruction.
class Daemon {
public:
    Daemon(const std::filesystem::path& program, const std::vector<std::string>& args,
           const std::filesystem::path& machine);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// True when the ready line came within the time allowed.
    bool Ready() const { return ready_; }
    const std::string& ReadyLine() const { return line_; }
    /// Stops the daemon now; its exit status (-1 when it did not exit normally).
    int Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::string line_;
};

/// A fresh empty machine directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace regtool_test
