/*
 * Gives the wlreg commands shared helpers for parsing options, reporting errors, asking for
 * confirmation and converting key names to and from paths below HKEY_LOCAL_MACHINE.
 */
#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/registry.h"
#include "regfile/regfile.h"
#include "regfile/regtree.h"
#include "wlreg/wlreg.h"

namespace wlreg {

// Arguments starting with '/' or '-' match allowed names in any case; unknown options become
// positional, which the commands' count checks reject. A value is always the next argument, so "/v
// /f" sets v to "/f".
bool ParseArgs(const std::vector<std::string>& argv, const std::vector<OptionSpec>& allowed,
               Args* args, std::string* error) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        const OptionSpec* option = nullptr;
        if (a.size() >= 2 && (a[0] == '/' || a[0] == '-')) {
            std::string name = a.substr(1);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            for (const auto& s : allowed) {
                if (name == s.name) option = &s;
            }
        }
        if (option == nullptr) {
            args->positional.push_back(a);
            continue;
        }
        if (args->Has(option->name)) {
            *error = "Invalid syntax. /" + std::string(option->name) + " is given twice.";
            return false;
        }
        std::string value;
        if (option->takesValue) {
            if (i + 1 >= argv.size()) {
                *error = "Invalid syntax. /" + std::string(option->name) + " needs a value.";
                return false;
            }
            value = argv[++i];
        }
        args->options[option->name] = value;
    }
    return true;
}

int Fail(Io& io, const std::string& text) {
    io.err << "ERROR: " << text << "\n";
    return 1;
}

int FailWin32(Io& io, win::LONG error) {
    std::string text = regfile::ErrorText(error);
    // Only for database-level errors is the platform's health text appended, and only when it is
    // non-empty.
    if (error == win::ERROR_BADDB || error == win::ERROR_CANTOPEN ||
        error == win::ERROR_REGISTRY_CORRUPT || error == win::ERROR_REGISTRY_IO_FAILED) {
        std::string why = platform::RegistryHealth();
        if (!why.empty()) text += " " + why;
    }
    return Fail(io, text);
}

bool Confirm(Io& io, const std::string& question) {
    io.out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input counts as No; the newline finishes the prompt line. Only answers starting with
    // y or Y count as Yes.
    if (!std::getline(io.in, answer)) {
        io.out << "\n";
        return false;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

bool KeyArgument(const std::string& text, std::string* below) {
    return regfile::SplitRootPath(text, below);
}

std::string FullKeyName(const std::string& below) {
    // Inverse of KeyArgument for messages: an empty path prints as the bare root.
    return below.empty() ? "HKEY_LOCAL_MACHINE" : "HKEY_LOCAL_MACHINE\\" + below;
}

}  // namespace wlreg
