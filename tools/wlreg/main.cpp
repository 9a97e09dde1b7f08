// wlreg: the registry editor of the emulated machine, in the manner of
// reg.exe. Exit code 0 on success, 1 on failure with one line on stderr.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "wlreg/wlreg.h"

namespace {

// One subcommand: its name, the function that runs it on the arguments after that name, and the
// usage line printed by /? and by Usage.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&, wlreg::Io&);
    const char* usage;
};

// Usage prints the usage lines in this order, so a command added here is also listed in the help.
const Command kCommands[] = {
    {"query", wlreg::Query, "wlreg query KEY [/v NAME | /ve] [/s]"},
    {"add", wlreg::Add, "wlreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]"},
    {"delete", wlreg::Delete, "wlreg delete KEY [/v NAME | /ve | /va] [/f]"},
    {"export", wlreg::Export, "wlreg export KEY FILE [/y]"},
    {"import", wlreg::Import, "wlreg import FILE"},
    {"atoms", wlreg::Atoms, "wlreg atoms"},
    {"machine", wlreg::Machine, "wlreg machine"},
    {"deny", wlreg::Deny, "wlreg deny KEY"},
    {"allow", wlreg::Allow, "wlreg allow KEY"},
};

void Usage(std::ostream& out) {
    out << "Edits HKEY_LOCAL_MACHINE of the emulated machine ($SKYVANE_MACHINE).\n\n";
    for (const auto& c : kCommands) out << "  " << c.usage << "\n";
    out << "\nKEY is HKLM\\SUBKEY or HKEY_LOCAL_MACHINE\\SUBKEY. TYPE is REG_SZ, REG_EXPAND_SZ,\n"
           "REG_MULTI_SZ, REG_DWORD or REG_BINARY. FILE is REGEDIT4 text.\n";
}

}  // namespace

int main(int argc, char** argv) {
    wlreg::Io io{std::cout, std::cerr, std::cin};
    // With no subcommand the usage goes to stderr with exit code 1, the same as for an unknown
    // name.
    if (argc < 2) {
        std::cerr << "ERROR: Invalid syntax.\n";
        Usage(std::cerr);
        return 1;
    }
    const std::string name = argv[1];
    if (name == "/?" || name == "-?" || name == "-h" || name == "--help") {
        Usage(std::cout);
        return 0;
    }
    for (const auto& c : kCommands) {
        // Names match without regard to case, so QUERY and query run the same command.
        if (strcasecmp(c.name, name.c_str()) == 0) {
            std::vector<std::string> rest(argv + 2, argv + argc);
            // Only /? as the very first argument prints this command's usage; anywhere else it
            // reaches the subcommand's parser.
            if (!rest.empty() && rest[0] == "/?") {
                std::cout << c.usage << "\n";
                return 0;
            }
            return c.run(rest, io);
        }
    }
    std::cerr << "ERROR: Invalid syntax.\n";
    Usage(std::cerr);
    return 1;
}
