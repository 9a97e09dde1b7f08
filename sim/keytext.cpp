// Key texts of record 0x0900: the 76-byte key block, scrambled with the
// shared code and written as 6-bit groups in the characters '&' to 'e'.
#include <cstring>

#include <skyvane/build_config.h>

#include "sim/sim.h"

namespace sim {
namespace {

static_assert(sizeof(SKYVANE_CRYPT_CODE) - 1 == 12, "the scrambling code has 12 characters");
static_assert(sizeof(SKYVANE_KEY_BLOCK_TAG) - 1 == 4, "the key block tag has 4 bytes");

// Folds the characters of the scrambling code into one byte, each step computing s = c + (s ^ c)
// modulo 256. Encoder and decoder both use this seed, so they agree only when built with the same
// code.
std::uint8_t Seed() {
    std::uint8_t s = 0;
    for (const char* p = SKYVANE_CRYPT_CODE; *p != '\0'; ++p) {
        auto c = static_cast<std::uint8_t>(*p);
        s = static_cast<std::uint8_t>(c + (s ^ c));
    }
    return s;
}

// 76 bytes make 608 bits, which is 101 full 6-bit groups with 2 bits left over. Those 2 bits are
// padded into one more character, giving 102.
constexpr std::size_t kTextLength = 102;

}  // namespace

std::string EncodeKeyBlock(const std::array<std::uint8_t, kKeyBlockSize>& block) {
    const std::uint8_t s = Seed();
    std::string text;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t j = 0; j < block.size(); ++j) {
        // Each byte is XORed with seed + index modulo 256 before entering the bit buffer. At most
        // 13 bits are pending at a time, so the high bits lost when the shift overflows are never
        // read.
        bits = (bits << 8) | static_cast<std::uint8_t>(block[j] ^ static_cast<std::uint8_t>(s + j));
        count += 8;
        while (count >= 6) {
            count -= 6;
            // Adding 38 maps 0 to '&' and 63 to 'e'.
            text.push_back(static_cast<char>(38 + ((bits >> count) & 63)));
        }
    }
    if (count > 0) text.push_back(static_cast<char>(38 + ((bits << (6 - count)) & 63)));
    return text;
}

std::optional<std::array<std::uint8_t, kKeyBlockSize>> DecodeKeyText(std::string_view text) {
    // The record carries the text and possibly its NUL and padding.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() != kTextLength) return std::nullopt;
    for (char c : text) {
        if (c < '&' || c > 'e') return std::nullopt;
    }
    const std::uint8_t s = Seed();
    std::array<std::uint8_t, kKeyBlockSize> block{};
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t k = 0;
    for (char c : text) {
        // Adding 26 and keeping six bits undoes the encoder's offset: '&' (38) gives 64 & 63 = 0,
        // and 'e' (101) gives 127 & 63 = 63.
        bits = (bits << 6) | ((static_cast<std::uint8_t>(c) + 26u) & 63u);
        count += 6;
        // 102 characters give 612 bits, so the last 4 padding bits never complete a byte, and k
        // stops at the block size.
        if (count >= 8 && k < block.size()) {
            count -= 8;
            block[k] = static_cast<std::uint8_t>(((bits >> count) & 0xFF) ^ static_cast<std::uint8_t>(s + k));
            ++k;
        }
    }
    if (k != block.size()) return std::nullopt;
    if (std::memcmp(block.data(), SKYVANE_KEY_BLOCK_TAG, 4) != 0) return std::nullopt;
    auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8)); };
    // Words are little-endian. The block is accepted only if it starts with the tag and the fields
    // at bytes 4 to 11 pass these checks. Each of the four 16-byte key slots from byte 12 must
    // also declare length 0, 5 or 13.
    if (word(4) > 3 || word(6) > 1 || word(8) != 33 || word(10) != kRecDefaultKeys) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint16_t len = word(12 + 16 * i);
        if (len != 0 && len != 5 && len != 13) return std::nullopt;
    }
    return block;
}

}  // namespace sim
