// A daemon kept running for the duration of a test or benchmark (the
// simulated adapter, wlsimd).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

/// A program started in the background (SKYVANE_MACHINE set to machine) that
/// announces with a first line starting with "ready" on its standard output
/// that it serves; stopped with SIGTERM on destruction.
class Daemon {
  public:
    Daemon(const std::filesystem::path& program, const std::vector<std::string>& args,
           const std::filesystem::path& machine);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// True when the ready line came within the time allowed (20 s).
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

}  // namespace testsupport
