/*
 * Keeps one fixed row per command letter and answers lookups by a linear walk over them. Letters
 * are compared exactly, so 'E' and 'e', and 'W' and 'w', are separate rows.
 */
#include "regtool/command_table.h"

#include <array>

#include "regtool/commands.h"

namespace regtool {

namespace {

// Counts include the program name and the letter, so 2 means no arguments and K's 7 means exactly
// five. W and w share RunKey1Set and differ only in their parser; only M carries a refusal text.
constexpr std::array kCommands{
    Command{'#', 2, 2, ParseNoArgs, RunCountAdapters, {}},
    Command{'@', 2, 2, ParseNoArgs, RunClientManagerTest, {}},
    Command{'E', 3, 4, ParseEncodedTextArgs, RunStoreText, {}},
    Command{'e', 3, 4, ParseEncodedTextArgs, RunStoreAndLoadText, {}},
    Command{'H', 2, 3, ParseProfileArgs, RunShowSsid, {}},
    Command{'K', 7, 7, ParseKeySetArgs, RunKeySet, {}},
    Command{'M', 2, 2, ParseNoArgs, RunShowMac, kNoMacText},
    Command{'R', 3, 3, ParseRadioArgs, RunRadio, {}},
    Command{'V', 2, 2, ParseNoArgs, RunVersion, {}},
    Command{'W', 3, 4, ParseCharKey1Args, RunKey1Set, {}},
    Command{'w', 3, 4, ParseHexKey1Args, RunKey1Set, {}},
};

}  // namespace

std::span<const Command> CommandTable() { return kCommands; }

// Answers the first matching row, or null for any other letter, 0 included.
const Command* FindCommand(char letter) {
    for (const Command& command : kCommands) {
        if (command.letter == letter) return &command;
    }
    return nullptr;
}

}  // namespace regtool
