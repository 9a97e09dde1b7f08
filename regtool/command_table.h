// The command table of the console utility: one row per command letter with
// its argument count, its argument parser and the function that runs it.
// The dispatcher walks this table; nothing else knows the letters.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "regtool/command_line.h"

namespace regtool {

/// Name and variant number of the build (shown by V only).
struct ToolIdentity {
    std::string_view name;  ///< "CFGTOOL48.EXE" or "CFGTOOL41.EXE"
    int variant = 0;        ///< 2 or 1
};

/// What a running command may use: the build's identity and the standard
/// output it collects (written out by the caller after the command ends).
struct ToolContext {
    ToolIdentity identity;
    std::string output;
};

/// Checks a command's arguments (argv[2] on); false refuses the command line.
using ParseFn = bool (*)(std::span<const std::string_view> args, CommandArgs* out);
/// Runs a command whose arguments passed; returns the exit code.
using RunFn = int (*)(const CommandArgs& args, ToolContext& context);

struct Command {
    char letter;
    int minCount;  ///< smallest argument count, program name and letter included
    int maxCount;
    ParseFn parse;
    RunFn run;
    std::string_view refusalText;  ///< printed when the command line is refused
};

/// Every command, in table order.
std::span<const Command> CommandTable();
/// The row of letter, or null when the letter is not in the table.
const Command* FindCommand(char letter);

}  // namespace regtool
