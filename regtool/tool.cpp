/*
 * Runs one command line. The line is parsed first, and a refusal answers its code plus the row's
 * refusal text when the letter found a row. An accepted line instead queries the OS kind, runs the
 * row's function and hands back the output it collected.
 */
#include "regtool/tool.h"

#include "driverlink/os.h"
#include "regtool/command_line.h"

namespace regtool {

ToolResult RunTool(std::span<const char* const> argv, const ToolIdentity& identity) {
    ToolResult result;
    const ParsedCommand parsed = ParseCommandLine(argv);
    // Looked up before the refusal check so that a refused line with a known letter still prints
    // that row's refusal text.
    const Command* command = FindCommand(parsed.letter);
    if (parsed.refusal != 0) {
        result.exitCode = parsed.refusal;
        if (command != nullptr) result.output = command->refusalText;
        return result;
    }
    // Called only for accepted lines; its answer is not used here.
    GetOSType(nullptr);
    ToolContext context{identity, {}};
    // command is not null here, since a letter missing from the table is refused with 1.
    result.exitCode = command->run(parsed.args, context);
    result.output = std::move(context.output);
    return result;
}

}  // namespace regtool
