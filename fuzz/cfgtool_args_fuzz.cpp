// Feeds arbitrary argument vectors (the input split at NUL bytes) to the
// console utility: first to the command-line parser alone, then to the
// whole utility on a temporary machine with no adapter installed. Checks
// that the answer is one the utility may give and that nothing but the
// texts of H, M and V ever reaches standard output.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "regtool/command_line.h"
#include "regtool/tool.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Machine {
    std::filesystem::path dir;
    Machine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfgtool-fuzz-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr);
        dir = pattern;
        platform::UseMachine(dir);
        Check(platform::EnsureMachine());
    }
    ~Machine() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    std::vector<std::string> args{"cfgtool48"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) args.push_back(current);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());

    const regtool::ParsedCommand parsed = regtool::ParseCommandLine(argv);
    Check(parsed.refusal == 0 || parsed.refusal == 1 || parsed.refusal == 4);
    if (parsed.refusal == 0 && (parsed.letter == 'w')) {
        // Round trip: the bytes of key 1 give back the digits they came from.
        const auto& key = std::get<regtool::Key1Args>(parsed.args).key;
        const std::string& digits = args[2];
        Check(digits.size() == 2u * key.length);
        static const char kHex[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < key.length; ++i) {
            Check(IsHexDigit(digits[2 * i]) && IsHexDigit(digits[2 * i + 1]));
            Check(std::toupper(static_cast<unsigned char>(digits[2 * i])) == kHex[key.bytes[i] >> 4]);
            Check(std::toupper(static_cast<unsigned char>(digits[2 * i + 1])) == kHex[key.bytes[i] & 15]);
        }
    }

    const regtool::ToolResult result = regtool::RunTool(argv, {"CFGTOOL48.EXE", 2});
    if (parsed.refusal != 0) Check(result.exitCode == parsed.refusal);
    static const int kAnswers[] = {0, 1, 2, 3, 4, 5, 6, 100, 101, 200, 201, 300, 301};
    bool known = false;
    for (int answer : kAnswers) known = known || result.exitCode == answer;
    Check(known);
    const std::string& out = result.output;
    Check(out.empty() || out == "XXXXXX" || out == "XXXXXXXXXXXX" ||
          out == "CFGTOOL48.EXE Variant 2, Version 7.44.46.450\n");
    return 0;
}
