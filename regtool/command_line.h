// The command line of the console utility: one command letter in argv[1],
// then the command's own arguments. Checking a command line touches nothing
// outside the process, so every argument rule lives here and a refused
// command line never reaches the registry or the driver.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace regtool {

/// Bytes of one encryption key as a command gives them: 0, 5 or 13 bytes.
struct KeyBytes {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 13> bytes{};
};

/// Which profile W and w work on, before the registry is consulted.
struct ProfileChoice {
    enum class Kind {
        Lowest,  ///< the lowest-numbered existing profile (0 when none exists)
        Number,  ///< profile `number` (1..99)
        Name,    ///< the lowest-numbered profile whose ConfigName equals `name`
    };
    Kind kind = Kind::Lowest;
    int number = 0;
    std::string_view name;
};

struct NoArgs {};
/// E, e: the 102-character encoded text and the profile (1..99).
struct EncodedTextArgs {
    std::string_view text;
    int profile = 1;
};
/// H: the profile (0 = the adapter parameter key).
struct ProfileArgs {
    int profile = 0;
};
/// K: transmit key index (0..3) and keys 1 to 4.
struct KeySetArgs {
    int transmitKey = 0;
    std::array<KeyBytes, 4> keys{};
};
/// R: 0 radio off, 1 radio on, 2 report the stored switch.
struct RadioArgs {
    int mode = 0;
};
/// W, w: the new key 1 and the profile choice.
struct Key1Args {
    KeyBytes key;
    ProfileChoice profile;
};

using CommandArgs = std::variant<NoArgs, EncodedTextArgs, ProfileArgs, KeySetArgs, RadioArgs, Key1Args>;

/// A command line taken apart. When refusal is not 0 it is the exit code to
/// answer with (1 or 4) and nothing else may happen; letter is then the
/// command letter when there was one (0 otherwise).
struct ParsedCommand {
    int refusal = 0;
    char letter = 0;
    CommandArgs args;
};

/// Checks argv (argv[0] the program name) against the letter's argument
/// rules. Never touches the machine. Texts in the result are views into
/// argv's strings, valid while they are. A letter not in the table gives
/// refusal 1; a malformed command line gives 4.
ParsedCommand ParseCommandLine(std::span<const char* const> argv);

/// The value of a decimal number argument (digits only, at least one),
/// or -1 when it is not one. Values above 999 are given as 1000.
int DecimalArgument(std::string_view text);

/// Parses a key argument of K: empty or one character = not set; 5 or 13
/// characters as they are; "0x"/"0X" + 10 or 26 hexadecimal digits. False
/// for anything else.
bool ParseKeyArgument(std::string_view text, KeyBytes* key);

/// Turns 10 or 26 hexadecimal digits (either case) into 5 or 13 bytes, the
/// first digit of a pair the high half. False for any other text.
bool ParseHexKey(std::string_view digits, KeyBytes* key);

// Argument parsers of the commands, args being argv[2] on (the count is
// already checked against the command table). Each returns false to refuse.

/// #, @, M, V: no arguments.
bool ParseNoArgs(std::span<const std::string_view> args, CommandArgs* out);
/// E, e: a text of exactly 102 characters, then optionally a profile 1..99.
bool ParseEncodedTextArgs(std::span<const std::string_view> args, CommandArgs* out);
/// H: optionally a profile 0..99.
bool ParseProfileArgs(std::span<const std::string_view> args, CommandArgs* out);
/// K: transmit key "1".."4", then four key arguments (ParseKeyArgument).
bool ParseKeySetArgs(std::span<const std::string_view> args, CommandArgs* out);
/// R: only the first character counts: "0", "1" or "2".
bool ParseRadioArgs(std::span<const std::string_view> args, CommandArgs* out);
/// W: key 1 of 5 or 13 characters, then optionally a profile choice.
bool ParseCharKey1Args(std::span<const std::string_view> args, CommandArgs* out);
/// w: key 1 of 10 or 26 hexadecimal digits, then optionally a profile choice.
bool ParseHexKey1Args(std::span<const std::string_view> args, CommandArgs* out);

}  // namespace regtool
