// The argument rules of the console utility, checked without a machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regtool/command_line.h"
#include "regtool/command_table.h"

namespace regtool {
namespace {

/// The parsed command's texts are views into args, which must outlive it.
ParsedCommand Parse(const std::vector<std::string>& args) {
    // Element 0 stands for the program name. The other entries point into args, so args must
    // outlive the parsed result.
    std::vector<const char*> argv{"cfgtool48"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(argv);
}

// Length 102 is what E and e accept; the refusal cases show that 101 and 103 are refused.
const std::string k102(102, 'A');

struct RefusalCase {
    std::vector<std::string> args;
    int refusal;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AnswerTheExitCodeOfTheRule) {
    EXPECT_EQ(Parse(GetParam().args).refusal, GetParam().refusal);
}

// Refusal 1 covers no letter, an empty letter, or an unknown single letter; 4 covers a
// multi-character letter or a broken argument rule; 0 means accepted. The ranges from these cases:
// E profiles run 1..99 with leading zeros allowed, H runs 0..99, and K takes a transmit key of
// 1..4. Each K key is empty, 5 characters, or a 0x prefix with 10 or 26 hex digits; W wants
// exactly 5 characters, and w wants 10 hex digits with no prefix.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refusals,
    testing::Values(
        // The letter itself.
        RefusalCase{{}, 1}, RefusalCase{{""}, 1}, RefusalCase{{"EE"}, 4}, RefusalCase{{"Q"}, 1},
        RefusalCase{{"Q", "x", "y"}, 1}, RefusalCase{{"MM", "x"}, 4},
        RefusalCase{{"\xff"}, 1},
        // Argument counts.
        RefusalCase{{"#", "x"}, 4}, RefusalCase{{"@", ""}, 4}, RefusalCase{{"M", "1"}, 4},
        RefusalCase{{"V", "1"}, 4}, RefusalCase{{"E"}, 4}, RefusalCase{{"E", k102, "1", "2"}, 4},
        RefusalCase{{"H", "1", "2"}, 4}, RefusalCase{{"K", "1", "", "", ""}, 4},
        RefusalCase{{"R"}, 4}, RefusalCase{{"R", "1", "1"}, 4}, RefusalCase{{"W"}, 4},
        RefusalCase{{"w", "0123456789", "1", "x"}, 4},
        // E and e: the text and the profile.
        RefusalCase{{"E", std::string(101, 'A')}, 4}, RefusalCase{{"e", std::string(103, 'A')}, 4},
        RefusalCase{{"E", k102, "0"}, 4}, RefusalCase{{"E", k102, "100"}, 4},
        RefusalCase{{"E", k102, "1a"}, 4}, RefusalCase{{"E", k102, "-1"}, 4},
        RefusalCase{{"E", k102, ""}, 4}, RefusalCase{{"E", k102, " 1"}, 4},
        RefusalCase{{"E", k102, "99999999999999999999999"}, 4},
        // H: 0..99.
        RefusalCase{{"H", "100"}, 4}, RefusalCase{{"H", "x"}, 4}, RefusalCase{{"H", ""}, 4},
        // K: transmit key and key arguments.
        RefusalCase{{"K", "0", "", "", "", ""}, 4}, RefusalCase{{"K", "5", "", "", "", ""}, 4},
        RefusalCase{{"K", "12", "", "", "", ""}, 4},
        RefusalCase{{"K", "1", "abcdefg", "", "", ""}, 4},
        RefusalCase{{"K", "1", "", "", "", "ab"}, 4},
        RefusalCase{{"K", "1", "0x0123456789ab", "", "", ""}, 4},
        RefusalCase{{"K", "1", "1x0123456789", "", "", ""}, 4},
        RefusalCase{{"K", "1", "0x012345678g", "", "", ""}, 4},
        // R: the first character counts.
        RefusalCase{{"R", "5"}, 4}, RefusalCase{{"R", ""}, 4}, RefusalCase{{"R", "x1"}, 4},
        // W and w: key 1.
        RefusalCase{{"W", "abcdef"}, 4}, RefusalCase{{"W", ""}, 4},
        RefusalCase{{"w", "012345678g"}, 4}, RefusalCase{{"w", "0x01234567"}, 4},
        RefusalCase{{"w", "abcde"}, 4}, RefusalCase{{"W", std::string(1 << 20, 'a')}, 4},
        RefusalCase{{std::string(1 << 20, 'E')}, 4},
        // Accepted.
        RefusalCase{{"#"}, 0}, RefusalCase{{"E", k102, "099"}, 0}, RefusalCase{{"H", "0"}, 0},
        RefusalCase{{"R", "1x"}, 0}, RefusalCase{{"K", "4", "", "x", "abcde", "0X0123456789"}, 0},
        RefusalCase{{"W", "abcde", "no such name"}, 0}));

// Exactly one table entry, M, has a non-empty refusal text.
TEST(CommandLine, MTextIsTheOnlyRefusalTextOfTheTable) {
    for (const Command& command : CommandTable()) {
        EXPECT_EQ(command.refusalText.empty(), command.letter != 'M') << command.letter;
    }
    EXPECT_EQ(FindCommand('M')->refusalText, "XXXXXXXXXXXX");
}

TEST(CommandLine, EncodedTextAndProfile) {
    // Kept as a named vector because text is a view into it and is checked after parsing. From the
    // temporary-argument parse below, only the profile number is read.
    const std::vector<std::string> absentArgs{"E", k102};
    const ParsedCommand absent = Parse(absentArgs);
    ASSERT_EQ(absent.refusal, 0);
    // Without a profile argument the profile is 1.
    EXPECT_EQ(std::get<EncodedTextArgs>(absent.args).profile, 1);
    EXPECT_EQ(std::get<EncodedTextArgs>(absent.args).text, k102);
    const ParsedCommand given = Parse({"e", k102, "0042"});
    ASSERT_EQ(given.refusal, 0);
    EXPECT_EQ(std::get<EncodedTextArgs>(given.args).profile, 42);
}

TEST(CommandLine, KeySetTakesCharactersHexAndEmptyKeys) {
    // The transmit key is stored zero-based, so "3" becomes 2. A lone "x" gives an empty key, and
    // the 0x form accepts hex digits in mixed case.
    const ParsedCommand parsed = Parse({"K", "3", "x", "ABCDE", "0x00fF7e80aA", ""});
    ASSERT_EQ(parsed.refusal, 0);
    const auto& k = std::get<KeySetArgs>(parsed.args);
    EXPECT_EQ(k.transmitKey, 2);
    EXPECT_EQ(k.keys[0].length, 0);
    EXPECT_EQ(k.keys[1].length, 5);
    EXPECT_EQ(std::string(k.keys[1].bytes.begin(), k.keys[1].bytes.begin() + 5), "ABCDE");
    ASSERT_EQ(k.keys[2].length, 5);
    EXPECT_EQ(k.keys[2].bytes[0], 0x00);
    EXPECT_EQ(k.keys[2].bytes[1], 0xFF);
    EXPECT_EQ(k.keys[2].bytes[2], 0x7E);
    EXPECT_EQ(k.keys[2].bytes[3], 0x80);
    EXPECT_EQ(k.keys[2].bytes[4], 0xAA);
    EXPECT_EQ(k.keys[3].length, 0);
    // 26 hex digits after "0X" fill 13 bytes.
    const ParsedCommand longHex = Parse({"K", "1", "0X" + std::string(26, 'f'), "", "", ""});
    ASSERT_EQ(longHex.refusal, 0);
    EXPECT_EQ(std::get<KeySetArgs>(longHex.args).keys[0].length, 13);
    EXPECT_EQ(std::get<KeySetArgs>(longHex.args).keys[0].bytes[12], 0xFF);
}

TEST(CommandLine, RadioTakesOnlyTheFirstCharacter) {
    // Only the first character picks the mode, so "2222" gives 2 and "1x" gives 1.
    EXPECT_EQ(std::get<RadioArgs>(Parse({"R", "0"}).args).mode, 0);
    EXPECT_EQ(std::get<RadioArgs>(Parse({"R", "1x"}).args).mode, 1);
    EXPECT_EQ(std::get<RadioArgs>(Parse({"R", "2222"}).args).mode, 2);
}

struct ChoiceCase {
    std::vector<std::string> args;
    ProfileChoice::Kind kind;
    int number;
    std::string name;
};

class ProfileChoices : public testing::TestWithParam<ChoiceCase> {};

// An absent argument or "0" picks Lowest, and 1..99 in digits picks Number, leading zeros allowed.
// Anything else, including "100" and the empty string, is taken as a profile name.
TEST_P(ProfileChoices, FollowTheNumberThenNameRule) {
    const ParsedCommand parsed = Parse(GetParam().args);  // the parameter outlives it
    ASSERT_EQ(parsed.refusal, 0);
    const auto& key1 = std::get<Key1Args>(parsed.args);
    EXPECT_EQ(key1.profile.kind, GetParam().kind);
    if (GetParam().kind == ProfileChoice::Kind::Number) {
        EXPECT_EQ(key1.profile.number, GetParam().number);
    }
    if (GetParam().kind == ProfileChoice::Kind::Name) {
        EXPECT_EQ(key1.profile.name, GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WAndw, ProfileChoices,
    testing::Values(ChoiceCase{{"W", "abcde"}, ProfileChoice::Kind::Lowest, 0, ""},
                    ChoiceCase{{"W", "abcde", "0"}, ProfileChoice::Kind::Lowest, 0, ""},
                    ChoiceCase{{"W", "abcde", "7"}, ProfileChoice::Kind::Number, 7, ""},
                    ChoiceCase{{"w", "0123456789", "07"}, ProfileChoice::Kind::Number, 7, ""},
                    ChoiceCase{{"W", "abcde", "100"}, ProfileChoice::Kind::Name, 0, "100"},
                    ChoiceCase{{"W", "abcde", "Home"}, ProfileChoice::Kind::Name, 0, "Home"},
                    ChoiceCase{{"W", "abcde", ""}, ProfileChoice::Kind::Name, 0, ""}));

// Each pair of digits forms one byte, high half first. Byte 5 comes from characters 10 and 11,
// "ab", and byte 8 from "AB", so case doesn't matter.
TEST(CommandLine, HexKeyGivesBytesHighHalfFirst) {
    KeyBytes key;
    ASSERT_TRUE(ParseHexKey("0123456789abcdefABCDEF0123", &key));
    EXPECT_EQ(key.length, 13);
    EXPECT_EQ(key.bytes[0], 0x01);
    EXPECT_EQ(key.bytes[5], 0xAB);
    EXPECT_EQ(key.bytes[8], 0xAB);
    EXPECT_EQ(key.bytes[12], 0x23);
}

// Returns -1 for an empty string or any non-digit, including a sign or a trailing space. Leading
// zeros are allowed. "4294967297" gives 1000 rather than the 1 that 32-bit wraparound would give.
TEST(CommandLine, DecimalArgumentIsDigitsOnly) {
    EXPECT_EQ(DecimalArgument("0"), 0);
    EXPECT_EQ(DecimalArgument("99"), 99);
    EXPECT_EQ(DecimalArgument("000000000000000000000000000001"), 1);
    EXPECT_EQ(DecimalArgument("4294967297"), 1000);
    EXPECT_EQ(DecimalArgument(""), -1);
    EXPECT_EQ(DecimalArgument("+1"), -1);
    EXPECT_EQ(DecimalArgument("1 "), -1);
}

}  // namespace
}  // namespace regtool
