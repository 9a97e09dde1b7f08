// A fresh temporary machine for one test.
#pragma once

#include <filesystem>

namespace testsupport {

/// Creates a new machine in a temporary directory, switches the process to
/// it (platform::UseMachine) and creates it (platform::EnsureMachine); on
/// destruction switches back to the previous machine and removes the
/// directory. Close registry keys and device handles before it ends.
class TempMachine {
  public:
    TempMachine();
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace testsupport
