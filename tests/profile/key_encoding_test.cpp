// The stored-key encoding: the text form of key blocks and the conversions
// between a KeyBuffer and a key block.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wlapi/store/key_encoding.h"

namespace {

using namespace wlstore;

// Independent model of the text form: XOR with the running seed, then the
// bit string (most significant bit first) cut into 6-bit groups, each + 38.
std::string ModelEncode(std::string_view code, const std::vector<std::uint8_t>& bytes) {
    // Same fold as CodeSeed: s = c + (s ^ c) for each character, kept in 8 bits.
    std::uint8_t s = 0;
    for (unsigned char c : code) s = static_cast<std::uint8_t>(c + (s ^ c));
    std::vector<int> bits;
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        // Each byte gets its own mask, the seed plus its index, wrapping at 256.
        const std::uint8_t v = bytes[j] ^ static_cast<std::uint8_t>(s + j);
        for (int b = 7; b >= 0; --b) bits.push_back((v >> b) & 1);
    }
    while (bits.size() % 6 != 0) bits.push_back(0);
    std::string text;
    for (std::size_t i = 0; i < bits.size(); i += 6) {
        int g = 0;
        for (int b = 0; b < 6; ++b) g = g * 2 + bits[i + b];
        // 38 is '&', so the groups 0..63 map onto '&'..'e'.
        text.push_back(static_cast<char>(38 + g));
    }
    return text;
}

// Fixed seeds at the call sites make every run see the same bytes.
std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(byte(rng));
    return v;
}

// The buffer is larger than one encoded block plus its terminator; n is the returned length, which
// does not count the terminator.
std::string Encode(const recEncrypt& block) {
    char text[256];
    const std::size_t n = WEPCode(CRYPT_CODE, text, sizeof text, &block, sizeof block);
    return std::string(text, n);
}

// Each key's Len is its strlen and no terminator is copied into Data.
KeyBuffer MakeKeys(std::int32_t asciiHex, std::uint32_t keyId, std::array<const char*, 4> keys) {
    KeyBuffer kb{};
    kb.TS.Type = KeyBufferType;
    kb.TS.Size = sizeof(KeyBuffer);
    kb.AsciiHex = asciiHex;
    kb.KeyId = keyId;
    for (std::size_t i = 0; i < 4; ++i) {
        kb.Key[i].Len = static_cast<std::uint32_t>(std::strlen(keys[i]));
        std::memcpy(kb.Key[i].Data, keys[i], kb.Key[i].Len);
    }
    return kb;
}

// Key Data is not terminated, so Len alone bounds the text.
std::string KeyText(const KeyBufferKey& key) { return std::string(key.Data, key.Len); }

TEST(KeyEncoding, SeedFoldsEveryCharacterOfTheCode) {
    // "AB": s = 65 + (0 ^ 65) = 130; then 66 + (130 ^ 66) = 66 + 192 = 258 -> 2.
    EXPECT_EQ(CodeSeed("AB"), 2);
    // An empty code leaves the seed at its start value 0.
    EXPECT_EQ(CodeSeed(""), 0);
}

TEST(KeyEncoding, MatchesTheBitStringModelForEveryLength) {
    // Lengths 1..80 hit every way the bits can end inside a 6-bit group; the 0x7f fill shows that
    // exactly one terminator follows the text and nothing is written after it.
    std::mt19937 rng(7);
    for (std::size_t n = 1; n <= 80; ++n) {
        const auto bytes = RandomBytes(rng, n);
        char text[128];
        std::memset(text, 0x7f, sizeof text);
        const std::size_t length = WEPCode(CRYPT_CODE, text, sizeof text, bytes.data(), n);
        const std::string expected = ModelEncode(CRYPT_CODE, bytes);
        ASSERT_EQ(length, expected.size()) << "n=" << n;
        EXPECT_EQ(std::string(text, length), expected) << "n=" << n;
        EXPECT_EQ(text[length], '\0');
        EXPECT_EQ(text[length + 1], 0x7f) << "wrote past the terminator, n=" << n;
    }
}

TEST(KeyEncoding, RandomBlocksRoundTripThrough102PrintableCharacters) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 500; ++round) {
        // Random bytes reach every field value, not just well-formed blocks.
        const auto bytes = RandomBytes(rng, sizeof(recEncrypt));
        recEncrypt block;
        std::memcpy(&block, bytes.data(), sizeof block);
        const std::string text = Encode(block);
        ASSERT_EQ(text.size(), kEncodedKeyChars);
        // '&' through 'e' is the whole output alphabet, 64 characters.
        for (char c : text) ASSERT_TRUE(c >= '&' && c <= 'e') << int(c);
        recEncrypt back;
        ASSERT_EQ(WEPDecode(CRYPT_CODE, &back, text), sizeof back);
        ASSERT_EQ(std::memcmp(&back, &block, sizeof block), 0) << "round " << round;
    }
}

TEST(KeyEncoding, EncodingDependsOnTheCode) {
    recEncrypt block{};
    char a[128], b[128];
    // The codes differ only in their last character; that changes the seed, so even an all-zero
    // block encodes differently.
    WEPCode("AAAAAAAAAAAA", a, sizeof a, &block, sizeof block);
    WEPCode("AAAAAAAAAAAB", b, sizeof b, &block, sizeof block);
    EXPECT_STRNE(a, b);
}

TEST(KeyEncoding, CodeRefusesNothingToEncodeAndTooSmallText) {
    recEncrypt block{};
    char text[kEncodedKeyChars + 1];
    // A length of zero encodes nothing and returns 0.
    EXPECT_EQ(WEPCode(CRYPT_CODE, text, sizeof text, &block, 0), 0u);
    std::memset(text, 0x7f, sizeof text);
    // A buffer of exactly kEncodedKeyChars has no room for the terminator, so the call is refused
    // and the buffer left untouched; one byte more is enough.
    EXPECT_EQ(WEPCode(CRYPT_CODE, text, kEncodedKeyChars, &block, sizeof block), 0u);
    EXPECT_EQ(text[0], 0x7f) << "a refused encoding must not write";
    EXPECT_EQ(WEPCode(CRYPT_CODE, text, sizeof text, &block, sizeof block), kEncodedKeyChars);
}

TEST(KeyEncoding, DecodeCountsThreeBytesPerFourCharactersUpToOneBlock) {
    struct Case {
        std::size_t length;
        std::size_t bytes;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {101, 75},
                 {102, 76}, {103, 76}, {255, 76}, {5000, 76}};
    for (const Case& c : cases) {
        const std::string text(c.length, 'Q');
        struct {
            recEncrypt block;
            std::uint8_t guard[16];
        } out;
        // Block bytes past the decoded ones must come back zero, and the guard bytes must keep
        // their 0xbd fill.
        std::memset(&out, 0xbd, sizeof out);
        EXPECT_EQ(WEPDecode(CRYPT_CODE, &out.block, text), c.bytes) << c.length;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&out.block);
        for (std::size_t i = c.bytes; i < sizeof(recEncrypt); ++i) {
            ASSERT_EQ(raw[i], 0) << "byte " << i << " past the decoded ones is not zero";
        }
        for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd) << "wrote past the block";
    }
}

TEST(KeyEncoding, DecodeTakesEveryCharacterModulo64) {
    // '&' and 'f' both stand for 0, '%' and 'e' both for 63.
    recEncrypt a, b;
    // Eight characters are 48 bits, so 6 bytes.
    EXPECT_EQ(WEPDecode(CRYPT_CODE, &a, "&%&%&%&%"), 6u);
    EXPECT_EQ(WEPDecode(CRYPT_CODE, &b, "fefefefe"), 6u);
    EXPECT_EQ(std::memcmp(&a, &b, 6), 0);
}

TEST(KeyEncoding, DefaultTextDecodesIntoTheEmptyBlock) {
    // The default text must be exactly one encoded block and decode to disabled, key id 0, every
    // key empty, with the same tag, record length and type that SetEncryptionData writes.
    const char* text = DefaultEncryptionText();
    ASSERT_EQ(std::strlen(text), kEncodedKeyChars);
    recEncrypt block;
    ASSERT_EQ(WEPDecode(CRYPT_CODE, &block, text), sizeof block);
    EXPECT_EQ(std::memcmp(block.Tag, "whWH", 4), 0);
    EXPECT_EQ(block.KeyId, 0);
    EXPECT_EQ(block.Enabled, 0);
    EXPECT_EQ(block.RecordLength, 33);
    EXPECT_EQ(block.RecordType, 0xFCB0);
    for (const auto& key : block.Key) {
        EXPECT_EQ(key.Len, 0);
        for (std::uint8_t b : key.Data) EXPECT_EQ(b, 0);
    }
}

// One case: a label, the broken KeyBuffer, and the text of the check that must fail.
struct Refusal {
    const char* what;
    KeyBuffer keys;
    const char* message;
};

TEST(KeyBufferChecks, RefuseEachBrokenFieldWithItsText) {
    // In "ascii key of 6" key 0 is a valid 5 characters and key 2 is 6, so keys after the first
    // are checked too; the failed check's text comes back through the third argument.
    const Refusal cases[] = {
        {"format 2", MakeKeys(2, 0, {"", "", "", ""}),
         "!INTERVAL (WL_KEYASC, <=, Val->AsciiHex, <=, WL_KEYHEX)"},
        {"format -1", MakeKeys(-1, 0, {"", "", "", ""}),
         "!INTERVAL (WL_KEYASC, <=, Val->AsciiHex, <=, WL_KEYHEX)"},
        {"key id 4", MakeKeys(WL_KEYASC, 4, {"", "", "", ""}),
         "!INTERVAL (0, <=, Val->KeyId, <, MAX_NUM_KEYS)"},
        {"ascii key of 6", MakeKeys(WL_KEYASC, 0, {"abcde", "", "abcdef", ""}),
         "!( (Key->Len == 0) || (Key->Len == 5) || (Key->Len == 13) )"},
        {"ascii key of 10", MakeKeys(WL_KEYASC, 0, {"0123456789", "", "", ""}),
         "!( (Key->Len == 0) || (Key->Len == 5) || (Key->Len == 13) )"},
        {"control character", MakeKeys(WL_KEYASC, 0, {"ab\tde", "", "", ""}),
         "IsAscii (Key) != WL_SUCCESS"},
        {"hex key with x", MakeKeys(WL_KEYHEX, 0, {"", "", "", "0123456x89"}),
         "IsHex (Key) != WL_SUCCESS"},
        {"hex key of 5", MakeKeys(WL_KEYHEX, 0, {"abcde", "", "", ""}),
         "!( (Key->Len == 0) || (Key->Len == 10) || (Key->Len == 26) )"},
    };
    for (const Refusal& c : cases) {
        const char* message = nullptr;
        EXPECT_EQ(ValidEncryptionData(c.keys, nullptr, &message), kKeyInvalid) << c.what;
        EXPECT_STREQ(message, c.message) << c.what;
    }
    KeyBuffer huge = MakeKeys(WL_KEYASC, 0, {"", "", "", ""});
    // A length far beyond Data must be refused by all three checks.
    huge.Key[1].Len = 0xFFFFFFFF;
    EXPECT_EQ(ValidEncryptionData(huge, nullptr), kKeyInvalid);
    EXPECT_EQ(IsAscii(huge.Key[1]), kKeyInvalid);
    EXPECT_EQ(IsHex(huge.Key[1]), kKeyInvalid);
}

TEST(KeyBufferChecks, AcceptEveryValidLength) {
    // Key id 3, the largest accepted, and " ~!@#" shows that space and '~' count as printable; the
    // hex keys mix upper and lower case digits.
    EXPECT_EQ(ValidEncryptionData(MakeKeys(WL_KEYASC, 3, {"", "abcde", "0123456789abc", " ~!@#"}),
                                  nullptr),
              kKeySuccess);
    EXPECT_EQ(ValidEncryptionData(
                  MakeKeys(WL_KEYHEX, 0, {"00ffAAbb99", "", "0123456789abcdefABCDEF0123", ""}),
                  nullptr),
              kKeySuccess);
}

TEST(KeyBlockConversion, CharactersAndDigitsBuildTheSameBlock) {
    recEncrypt fromAscii, fromHex;
    // Hex digits decode to the same bytes as the characters, "48656c6C6f" to "Hello", so both
    // calls must build identical blocks; SetEncryptionData also marks the block enabled.
    SetEncryptionData(MakeKeys(WL_KEYASC, 2, {"Hello", "", "", "abcdefghijklm"}), fromAscii,
                      nullptr);
    SetEncryptionData(
        MakeKeys(WL_KEYHEX, 2, {"48656c6C6f", "", "", "6162636465666768696A6B6C6D"}), fromHex,
        nullptr);
    EXPECT_EQ(std::memcmp(&fromAscii, &fromHex, sizeof fromAscii), 0);
    EXPECT_EQ(std::memcmp(fromAscii.Tag, "whWH", 4), 0);
    EXPECT_EQ(fromAscii.KeyId, 2);
    EXPECT_EQ(fromAscii.Enabled, 1);
    EXPECT_EQ(fromAscii.RecordLength, 33);
    EXPECT_EQ(fromAscii.RecordType, 0xFCB0);
    EXPECT_EQ(fromAscii.Key[0].Len, 5);
    EXPECT_EQ(fromAscii.Key[3].Len, 13);
    EXPECT_EQ(fromAscii.Key[1].Len, 0);
}

TEST(KeyBlockConversion, PrintableHexKeyComesBackAsFiveMaskedCharacters) {
    recEncrypt block;
    SetEncryptionData(MakeKeys(WL_KEYHEX, 1, {"", "4142434445", "", ""}), block, nullptr);
    KeyBuffer out = MakeKeys(WL_KEYHEX, 0, {"", "", "", ""});
    // GetEncryptionData picks the format from the stored bytes: all printable means ASCII, so the
    // hex input "4142434445" returns as "ABCDE" with AsciiHex set to WL_KEYASC.
    GetEncryptionData(out, block, nullptr);
    EXPECT_EQ(out.AsciiHex, WL_KEYASC);
    EXPECT_EQ(out.KeyId, 1u);
    EXPECT_EQ(KeyText(out.Key[1]), "ABCDE");
    // Clearing replaces each character with '*' and keeps the length; empty keys stay empty.
    ClearEncryptionData(out, nullptr);
    EXPECT_EQ(KeyText(out.Key[1]), "*****");
    EXPECT_EQ(out.Key[0].Len, 0u);
}

TEST(KeyBlockConversion, OneUnprintableByteTurnsEveryKeyIntoDigits) {
    recEncrypt block;
    // A single 0x00 byte in key 0 sends every key back as hex digits, including key 3 whose bytes
    // are all printable; digits return in upper case.
    SetEncryptionData(MakeKeys(WL_KEYHEX, 0, {"4100434445", "", "", "7a7a7a7a7a"}), block,
                      nullptr);
    KeyBuffer out{};
    GetEncryptionData(out, block, nullptr);
    EXPECT_EQ(out.AsciiHex, WL_KEYHEX);
    EXPECT_EQ(KeyText(out.Key[0]), "4100434445");
    EXPECT_EQ(KeyText(out.Key[3]), "7A7A7A7A7A");
    EXPECT_EQ(out.Key[1].Len, 0u);
}

TEST(KeyBlockConversion, StoredLengthsBeyondTheBlockAreCut) {
    recEncrypt block{};
    // A stored length of 0xFFFF is cut to kBlockKeyBytes; 14 ASCII characters are then no valid
    // key length, so the result fails validation.
    block.Key[2].Len = 0xFFFF;
    std::memset(block.Key[2].Data, 'k', sizeof block.Key[2].Data);
    struct {
        KeyBuffer keys;
        std::uint8_t guard[16];
    } out;
    std::memset(&out, 0xbd, sizeof out);
    GetEncryptionData(out.keys, block, nullptr);
    EXPECT_EQ(out.keys.Key[2].Len, kBlockKeyBytes);
    EXPECT_EQ(KeyText(out.keys.Key[2]), std::string(kBlockKeyBytes, 'k'));
    EXPECT_EQ(ValidEncryptionData(out.keys, nullptr), kKeyInvalid);
    for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd);

    // All unprintable: 14 bytes become 28 digits, still inside the 32 characters.
    std::memset(block.Key[2].Data, 0x01, sizeof block.Key[2].Data);
    GetEncryptionData(out.keys, block, nullptr);
    EXPECT_EQ(out.keys.Key[2].Len, 2 * kBlockKeyBytes);
    for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd);
}

TEST(KeyBlockConversion, UncheckedLengthsStayInsideTheBlock) {
    KeyBuffer keys = MakeKeys(WL_KEYASC, 0, {"", "", "", ""});
    for (auto& key : keys.Key) {
        // Length 32 is more than a block key holds; SetEncryptionData stores at most
        // kBlockKeyBytes in both formats and writes nothing past the block.
        key.Len = 32;
        std::memset(key.Data, 'z', sizeof key.Data);
    }
    struct {
        recEncrypt block;
        std::uint8_t guard[16];
    } out;
    std::memset(&out, 0xbd, sizeof out);
    SetEncryptionData(keys, out.block, nullptr);
    for (const auto& key : out.block.Key) EXPECT_EQ(key.Len, kBlockKeyBytes);
    for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd);
    keys.AsciiHex = WL_KEYHEX;
    SetEncryptionData(keys, out.block, nullptr);
    for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd);
    // Clearing with an oversized length masks the 32 characters of Data and stops there.
    keys.Key[0].Len = 0xFFFFFFFF;
    ClearEncryptionData(keys, nullptr);
    EXPECT_EQ(std::string(keys.Key[0].Data, 32), std::string(32, '*'));
}

// Records each Enter and Return as one line; a null message prints as empty brackets.
class RecordingLog : public OperationLog {
public:
    void Enter(const char* function) override { lines.push_back(std::string("> ") + function); }
    void Return(const char* function, const char* message, int code) override {
        lines.push_back(std::string("< ") + function + " [" + (message ? message : "") + "] " +
                        std::to_string(code));
    }
    std::vector<std::string> lines;
};

TEST(KeyBlockConversion, TracedOperationsReportEntryAndExit) {
    RecordingLog log;
    // Key id 9 is out of range, so validation logs its failed check with code 9001, while Set, Get
    // and Clear still log code 0 and no message; every call logs exactly one entry and one exit,
    // in call order.
    KeyBuffer keys = MakeKeys(WL_KEYASC, 9, {"", "", "", ""});
    recEncrypt block{};
    ValidEncryptionData(keys, &log);
    SetEncryptionData(keys, block, &log);
    GetEncryptionData(keys, block, &log);
    ClearEncryptionData(keys, &log);
    const std::vector<std::string> expected = {
        "> ValidEncryptionData",
        "< ValidEncryptionData [!INTERVAL (0, <=, Val->KeyId, <, MAX_NUM_KEYS)] 9001",
        "> SetEncryptionData",
        "< SetEncryptionData [] 0",
        "> GetEncryptionData",
        "< GetEncryptionData [] 0",
        "> ClearEncryptionData",
        "< ClearEncryptionData [] 0",
    };
    EXPECT_EQ(log.lines, expected);
}

}  // namespace
