/*
 * Builds and reads encoded key blocks. TemplateKeyBlock decodes the default text, SetBlockKey
 * replaces one key slot, EncodeKeyBlock turns a block back into text, and DecodeStoredText is its
 * checked inverse.
 */
#include "regtool/key_block.h"

#include <array>
#include <cstring>

namespace regtool {

wlstore::recEncrypt TemplateKeyBlock() {
    wlstore::recEncrypt block{};
    wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, wlstore::DefaultEncryptionText());
    return block;
}

void SetBlockKey(wlstore::recEncrypt& block, int i, const KeyBytes& key) {
    auto& slot = block.Key[i];
    // The slot is zeroed first so a shorter key leaves nothing of the previous one. For example, a
    // 5-byte key over a 13-byte one leaves bytes 5 to 12 zero. i is not range-checked here.
    std::memset(slot.Data, 0, sizeof slot.Data);
    slot.Len = key.length;
    std::memcpy(slot.Data, key.bytes.data(), key.length);
}

std::string EncodeKeyBlock(const wlstore::recEncrypt& block) {
    std::array<char, wlstore::kEncodedKeyChars + 1> text{};
    // The string takes the length WEPCode answers; the extra array element is room beyond the 102
    // characters.
    const std::size_t length =
        wlstore::WEPCode(wlstore::CRYPT_CODE, text.data(), text.size(), &block, sizeof block);
    return std::string(text.data(), length);
}

std::optional<wlstore::recEncrypt> DecodeStoredText(std::string_view text) {
    if (text.size() != wlstore::kEncodedKeyChars) return std::nullopt;
    wlstore::recEncrypt block{};
    // The text must decode into exactly one block's size. The tag check then refuses texts that
    // decode but do not hold a key block.
    if (wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, text) != sizeof block) return std::nullopt;
    if (std::memcmp(block.Tag, wlstore::KEY_BLOCK_TAG, sizeof block.Tag) != 0) return std::nullopt;
    return block;
}

}  // namespace regtool
