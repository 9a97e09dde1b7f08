// Decodes arbitrary texts as stored key texts. The text lives in a heap
// buffer of exactly its length (no terminator) and the block in one of
// exactly 76 bytes, so any read or write past either is caught. Texts that
// decode to a whole block must survive a round trip, and the keys of every
// block must convert to a KeyBuffer and back without leaving their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "wlapi/store/key_encoding.h"

using namespace wlstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size != 0) std::memcpy(text.get(), data, size);
    const std::string_view view(text.get(), size);

    auto block = std::make_unique<recEncrypt>();
    const std::size_t count = WEPDecode(CRYPT_CODE, block.get(), view);
    if (count != std::min<std::size_t>(size * 3 / 4, sizeof(recEncrypt))) std::abort();

    if (count == sizeof(recEncrypt)) {
        auto again = std::make_unique<char[]>(kEncodedKeyChars + 1);
        if (WEPCode(CRYPT_CODE, again.get(), kEncodedKeyChars + 1, block.get(), sizeof *block) !=
            kEncodedKeyChars) {
            std::abort();
        }
        auto back = std::make_unique<recEncrypt>();
        WEPDecode(CRYPT_CODE, back.get(), std::string_view(again.get(), kEncodedKeyChars));
        if (std::memcmp(back.get(), block.get(), sizeof *block) != 0) std::abort();
        // A text made only of encoding characters re-encodes to itself
        // (the last character carries 4 unused bits, which encode as zero).
        bool canonical = size == kEncodedKeyChars;
        for (std::size_t i = 0; canonical && i < size; ++i) {
            canonical = data[i] >= '&' && data[i] <= 'e';
        }
        if (canonical && ((data[size - 1] - '&') & 15) == 0 &&
            std::memcmp(again.get(), data, size) != 0) {
            std::abort();
        }
    }

    auto keys = std::make_unique<KeyBuffer>();
    GetEncryptionData(*keys, *block, nullptr);
    for (const KeyBufferKey& key : keys->Key) {
        if (key.Len > kBufferKeyChars) std::abort();
    }
    if (ValidEncryptionData(*keys, nullptr) == kKeySuccess) {
        auto rebuilt = std::make_unique<recEncrypt>();
        SetEncryptionData(*keys, *rebuilt, nullptr);
        for (std::size_t i = 0; i < MAX_NUM_KEYS; ++i) {
            if (rebuilt->Key[i].Len != block->Key[i].Len ||
                std::memcmp(rebuilt->Key[i].Data, block->Key[i].Data, block->Key[i].Len) != 0) {
                std::abort();
            }
        }
    }
    ClearEncryptionData(*keys, nullptr);
    return 0;
}
