// Running a program of the suite as a black box.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;  ///< exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Runs argv[0] with argv, stdin fed from input, the environment of this
/// process plus env (SKYVANE_MACHINE is set to the current machine unless env
/// names it), and collects its output.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::map<std::string, std::string>& env = {});

}  // namespace testsupport
