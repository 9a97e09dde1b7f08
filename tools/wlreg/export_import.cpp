/*
 * Implements wlreg export and wlreg import, which move HKEY_LOCAL_MACHINE subtrees to and from
 * REGEDIT4 text through the regfile library. Export reads the tree with ReadTree, formats it with
 * Format, writes the text to a temporary file and renames it over the target. Import reads the
 * whole file and parses it with Parse before Apply touches the registry, so a parse error stops
 * with nothing written. Failures end up as one ERROR line on stderr.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "regfile/regfile.h"
#include "regfile/regtree.h"
#include "wlreg/wlreg.h"

namespace wlreg {

using namespace win;

int Export(const std::vector<std::string>& argv, Io& io) {
    Args args;
    std::string error;
    if (!ParseArgs(argv, {{"y", false}}, &args, &error)) return Fail(io, error);
    if (args.positional.size() != 2)
        return Fail(io, "Invalid syntax. Usage: wlreg export KEY FILE [/y]");
    std::string path;
    if (!KeyArgument(args.positional[0], &path)) return Fail(io, "Invalid key name.");
    const std::string& file = args.positional[1];
    std::vector<regfile::Key> keys;
    // The tree is read and formatted before any overwrite question, so a missing key or a format
    // error is reported without prompting.
    LONG e = regfile::ReadTree(path, &keys);
    if (e != ERROR_SUCCESS) return FailWin32(io, e);
    std::string text;
    if (!regfile::Format(keys, &text, &error)) return Fail(io, error);
    struct stat st {};
    // The overwrite question is asked only when /y is absent and stat finds an existing file.
    if (!args.Has("y") && ::stat(file.c_str(), &st) == 0 &&
        !Confirm(io, "File " + file + " already exists. Overwrite")) {
        io.out << "The operation was canceled by the user.\n";
        return 1;
    }
    // Written beside the target and renamed over it, so a failed export
    // never leaves half a file.
    const std::string temp = file + ".wlreg-" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before testing the stream catches failures in writing the buffered tail, not
        // only in opening the file.
        out.flush();
        if (!out) {
            ::unlink(temp.c_str());
            return Fail(io, "Cannot write " + file + ": " + std::strerror(errno));
        }
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        // errno is saved first because the unlink call may change it.
        int saved = errno;
        ::unlink(temp.c_str());
        return Fail(io, "Cannot write " + file + ": " + std::strerror(saved));
    }
    io.out << "The operation completed successfully.\n";
    return 0;
}

int Import(const std::vector<std::string>& argv, Io& io) {
    Args args;
    std::string error;
    if (!ParseArgs(argv, {}, &args, &error)) return Fail(io, error);
    if (args.positional.size() != 1) return Fail(io, "Invalid syntax. Usage: wlreg import FILE");
    const std::string& file = args.positional[0];
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(io, "Cannot open " + file + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::vector<regfile::Key> keys;
    regfile::ParseError parseError;
    if (!regfile::Parse(buffer.str(), &keys, &parseError)) {
        return Fail(io, file + ", line " + std::to_string(parseError.line) + ": " +
                            parseError.message + " Nothing was imported.");
    }
    int line = 0;
    // Apply sets line to the source line of the failing entry; 0 leaves the location prefix out.
    LONG e = regfile::Apply(keys, &line);
    if (e != ERROR_SUCCESS) {
        std::ostringstream where;
        if (line > 0) where << file << ", line " << line << ": ";
        io.err << "ERROR: " << where.str();
        // FailWin32 writes into a string stream in place of stderr so its "ERROR: " prefix and
        // trailing newline can be cut off and its text joined to the same line after the location.
        std::ostringstream sink;
        Io quiet{io.out, sink, io.in};
        FailWin32(quiet, e);
        std::string text = sink.str();
        if (text.rfind("ERROR: ", 0) == 0) text.erase(0, 7);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        io.err << text << " Nothing was imported.\n";
        return 1;
    }
    io.out << "The operation completed successfully.\n";
    return 0;
}

}  // namespace wlreg
