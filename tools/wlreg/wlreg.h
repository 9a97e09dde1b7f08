// Shared pieces of the wlreg subcommands.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace wlreg {

/// An option a subcommand accepts: "/v NAME" (takesValue) or "/f".
struct OptionSpec {
    const char* name;  ///< lower case, without the slash
    bool takesValue;
};

/// A parsed command line: positional arguments and options (by name).
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

/// Splits argv (after the subcommand) by allowed. Arguments that look like
/// options but are not known (e.g. "/tmp/x.reg") stay positional.
bool ParseArgs(const std::vector<std::string>& argv, const std::vector<OptionSpec>& allowed,
               Args* args, std::string* error);

/// Everything a subcommand needs to talk to the world.
struct Io {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

/// Prints "ERROR: text" and returns exit code 1.
int Fail(Io& io, const std::string& text);
/// Fail with the text of a Win32 error, plus why the store is broken when it is.
int FailWin32(Io& io, win::LONG error);
/// Asks "question (Yes/No)? " on stdout and reads the answer from stdin.
bool Confirm(Io& io, const std::string& question);
/// Path below HKEY_LOCAL_MACHINE of a command-line key, or false.
bool KeyArgument(const std::string& text, std::string* below);
/// "HKEY_LOCAL_MACHINE\path" for printing.
std::string FullKeyName(const std::string& below);

int Query(const std::vector<std::string>& argv, Io& io);
int Add(const std::vector<std::string>& argv, Io& io);
int Delete(const std::vector<std::string>& argv, Io& io);
int Export(const std::vector<std::string>& argv, Io& io);
int Import(const std::vector<std::string>& argv, Io& io);
int Atoms(const std::vector<std::string>& argv, Io& io);
int Machine(const std::vector<std::string>& argv, Io& io);
int Deny(const std::vector<std::string>& argv, Io& io);
int Allow(const std::vector<std::string>& argv, Io& io);

}  // namespace wlreg
