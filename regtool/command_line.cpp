/*
 * Turns argv into a ParsedCommand. argv[1] must be one letter that FindCommand knows, and the
 * whole argv count must lie within that command's minCount..maxCount. The arguments after the
 * letter then go to the command's parse function, which fills the CommandArgs variant. Each parse
 * function writes its output only when every argument is accepted. Keys come either as 5 or 13
 * literal characters, or as 10 or 26 hex digits giving 5 or 13 bytes.
 */
#include "regtool/command_line.h"

#include <cstring>
#include <vector>

#include "regtool/command_table.h"
#include "regtool/exit_codes.h"

namespace regtool {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Returns -1 for an empty text or any non-digit, otherwise the value with anything above 999
// reported as 1000.
int DecimalArgument(std::string_view text) {
    if (text.empty()) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        // Only 0..99 matters to any command; saturate instead of overflowing.
        value = value > 999 ? 1000 : value * 10 + (c - '0');
    }
    // The last digit can still lift the value past 999, as with "1234", so the result is capped
    // here too. For example, "12345" reaches 1234 and then saturates to 1000.
    return value > 999 ? 1000 : value;
}

bool ParseHexKey(std::string_view digits, KeyBytes* key) {
    // Two hex digits make one byte, so 10 digits give a 5-byte key and 26 digits give a 13-byte
    // key.
    if (digits.size() != 10 && digits.size() != 26) return false;
    KeyBytes parsed;
    parsed.length = static_cast<std::uint8_t>(digits.size() / 2);
    for (std::size_t i = 0; i < parsed.length; ++i) {
        const int high = HexDigitValue(digits[2 * i]);
        const int low = HexDigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit of each pair is the high nibble, so "3f" becomes 0x3F.
        parsed.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    *key = parsed;
    return true;
}

bool ParseKeyArgument(std::string_view text, KeyBytes* key) {
    KeyBytes parsed;
    switch (text.size()) {
        // An argument of 0 or 1 characters is accepted and leaves the key default-constructed.
        case 0:
        case 1:
            break;
        case 5:
        case 13:
            parsed.length = static_cast<std::uint8_t>(text.size());
            std::memcpy(parsed.bytes.data(), text.data(), text.size());
            break;
        // Sizes 12 and 28 are the 10 or 26 hex digits plus a "0x" or "0X" prefix.
        case 12:
        case 28:
            if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
            if (!ParseHexKey(text.substr(2), &parsed)) return false;
            break;
        default:
            return false;
    }
    *key = parsed;
    return true;
}

bool ParseNoArgs(std::span<const std::string_view> args, CommandArgs* out) {
    if (!args.empty()) return false;
    *out = NoArgs{};
    return true;
}

bool ParseEncodedTextArgs(std::span<const std::string_view> args, CommandArgs* out) {
    // The encoded text must be exactly 102 characters. The optional profile must be 1..99, and
    // without it the profile keeps its default. parsed.text refers to the argv storage and is not
    // copied.
    if (args.empty() || args.size() > 2) return false;
    EncodedTextArgs parsed;
    if (args[0].size() != 102) return false;
    parsed.text = args[0];
    if (args.size() == 2) {
        parsed.profile = DecimalArgument(args[1]);
        if (parsed.profile < 1 || parsed.profile > 99) return false;
    }
    *out = parsed;
    return true;
}

bool ParseProfileArgs(std::span<const std::string_view> args, CommandArgs* out) {
    if (args.size() > 1) return false;
    ProfileArgs parsed;
    if (args.size() == 1) {
        parsed.profile = DecimalArgument(args[0]);
        // Profile 0 is allowed here, unlike in ParseEncodedTextArgs. DecimalArgument's -1 and 1000
        // fall outside the range.
        if (parsed.profile < 0 || parsed.profile > 99) return false;
    }
    *out = parsed;
    return true;
}

bool ParseKeySetArgs(std::span<const std::string_view> args, CommandArgs* out) {
    if (args.size() != 5) return false;
    KeySetArgs parsed;
    // The transmit key is given as '1'..'4' and stored as 0..3. The remaining arguments each
    // supply one key, in order.
    if (args[0].size() != 1 || args[0][0] < '1' || args[0][0] > '4') return false;
    parsed.transmitKey = args[0][0] - '1';
    for (std::size_t i = 0; i < parsed.keys.size(); ++i) {
        if (!ParseKeyArgument(args[i + 1], &parsed.keys[i])) return false;
    }
    *out = parsed;
    return true;
}

bool ParseRadioArgs(std::span<const std::string_view> args, CommandArgs* out) {
    if (args.size() != 1 || args[0].empty()) return false;
    const char mode = args[0][0];
    // Only the first character is examined, so "1x" is taken as mode 1.
    if (mode != '0' && mode != '1' && mode != '2') return false;
    *out = RadioArgs{mode - '0'};
    return true;
}

namespace {

/// The profile choice of W and w from their second argument, when given.
ProfileChoice ParseProfileChoice(std::span<const std::string_view> args) {
    ProfileChoice choice;
    if (args.size() < 2) return choice;
    const std::string_view text = args[1];
    // "0" keeps the default choice, and 1..99 picks a profile by number. Anything else is a name:
    // a non-numeric text (-1), "100" or a saturated value such as 1000.
    const int number = DecimalArgument(text);
    if (number >= 1 && number <= 99) {
        choice.kind = ProfileChoice::Kind::Number;
        choice.number = number;
    } else if (number != 0) {
        // Not a number of a profile: the argument names one.
        choice.kind = ProfileChoice::Kind::Name;
        choice.name = text;
    }
    return choice;
}

}  // namespace

bool ParseCharKey1Args(std::span<const std::string_view> args, CommandArgs* out) {
    if (args.empty() || args.size() > 2) return false;
    Key1Args parsed;
    const std::string_view key = args[0];
    // Only literal characters are accepted here; the 0x-prefixed hex form is not.
    if (key.size() != 5 && key.size() != 13) return false;
    parsed.key.length = static_cast<std::uint8_t>(key.size());
    std::memcpy(parsed.key.bytes.data(), key.data(), key.size());
    parsed.profile = ParseProfileChoice(args);
    *out = parsed;
    return true;
}

bool ParseHexKey1Args(std::span<const std::string_view> args, CommandArgs* out) {
    if (args.empty() || args.size() > 2) return false;
    Key1Args parsed;
    // Bare hex digits are expected here, without a "0x" prefix.
    if (!ParseHexKey(args[0], &parsed.key)) return false;
    parsed.profile = ParseProfileChoice(args);
    *out = parsed;
    return true;
}

ParsedCommand ParseCommandLine(std::span<const char* const> argv) {
    ParsedCommand parsed;
    // A missing or empty command argument is reported as no command. A command longer than one
    // character is reported as a bad command line instead.
    if (argv.size() < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
        parsed.refusal = kExitNoCommand;
        return parsed;
    }
    if (argv[1][1] != '\0') {
        parsed.refusal = kExitBadCommandLine;
        return parsed;
    }
    parsed.letter = argv[1][0];
    const Command* command = FindCommand(parsed.letter);
    if (command == nullptr) {
        parsed.refusal = kExitNoCommand;
        return parsed;
    }
    const std::size_t count = argv.size();
    // The count includes the program name and the letter, so a command without arguments has a
    // count of 2.
    if (count < static_cast<std::size_t>(command->minCount) ||
        count > static_cast<std::size_t>(command->maxCount)) {
        parsed.refusal = kExitBadCommandLine;
        return parsed;
    }
    std::vector<std::string_view> args;
    args.reserve(count - 2);
    // A null argv entry is passed on as an empty argument.
    for (std::size_t i = 2; i < count; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // A parse failure sets the refusal but keeps the letter already found.
    if (!command->parse(args, &parsed.args)) parsed.refusal = kExitBadCommandLine;
    return parsed;
}

}  // namespace regtool
