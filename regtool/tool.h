// The console utility as a function: one command line in, an exit code and
// the text for standard output out.
#pragma once

#include <span>
#include <string>

#include "regtool/command_table.h"

namespace regtool {

struct ToolResult {
    /// The full exit code (up to 301); the process passes on its low 8 bits.
    int exitCode = 0;
    /// What goes to standard output, byte for byte.
    std::string output;
};

/// Checks the command line, then determines the OS kind and runs the command.
/// A refused command line changes nothing outside the process.
ToolResult RunTool(std::span<const char* const> argv, const ToolIdentity& identity);

}  // namespace regtool
