// The stored-key encoding: the 76-byte key block recEncrypt, its 102-character
// printable text (WEPCode / WEPDecode, seeded by CRYPT_CODE), and the API's
// view of the keys, KeyBuffer, with its checks and conversions.
#pragma once

#include <skyvane/build_config.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "key blocks are little-endian");

namespace wlstore {

/// Code that seeds the encoding; a build setting shared with the driver.
inline constexpr char CRYPT_CODE[] = SKYVANE_CRYPT_CODE;
static_assert(sizeof(CRYPT_CODE) == 13, "SKYVANE_CRYPT_CODE must have exactly 12 characters");
/// Tag at the start of every key block.
inline constexpr char KEY_BLOCK_TAG[] = SKYVANE_KEY_BLOCK_TAG;
static_assert(sizeof(KEY_BLOCK_TAG) == 5, "SKYVANE_KEY_BLOCK_TAG must have exactly 4 characters");

inline constexpr std::size_t MAX_NUM_KEYS = 4;
/// Bytes one key occupies in a key block.
inline constexpr std::size_t kBlockKeyBytes = 14;
/// Characters one key occupies in a KeyBuffer.
inline constexpr std::size_t kBufferKeyChars = 32;
/// Record length and type of the default-keys record inside a key block.
inline constexpr std::uint16_t kKeyRecordLength = 33;
inline constexpr std::uint16_t kKeyRecordType = 0xFCB0;
/// Characters of an encoded key block (without the NUL).
inline constexpr std::size_t kEncodedKeyChars = 102;

/// The key block; bytes 8..75 form the LTV record 0xFCB0 of the four keys.
struct recEncrypt {
    char Tag[4];                 ///< KEY_BLOCK_TAG
    std::uint16_t KeyId;         ///< transmit key index
    std::uint16_t Enabled;       ///< 1: the keys are in use, 0: encryption off
    std::uint16_t RecordLength;  ///< kKeyRecordLength
    std::uint16_t RecordType;    ///< kKeyRecordType
    struct {
        std::uint16_t Len;                  ///< bytes of the key: 0, 5 or 13
        std::uint8_t Data[kBlockKeyBytes];  ///< zero-filled after Len
    } Key[MAX_NUM_KEYS];
};
static_assert(sizeof(recEncrypt) == 76);
static_assert(offsetof(recEncrypt, Key) == 12);

/// KeyBuffer format values and its typed-buffer header.
inline constexpr std::int32_t WL_KEYASC = 0;
inline constexpr std::int32_t WL_KEYHEX = 1;
inline constexpr std::uint32_t KeyBufferType = 12;

/// One key of a KeyBuffer.
struct KeyBufferKey {
    std::uint32_t Len;  ///< characters in Data; 0: key not set
    char Data[kBufferKeyChars];
};

/// The caller's view of the keys (the API's typed buffer 12, 160 bytes).
struct KeyBuffer {
    struct {
        std::uint32_t Type;  ///< KeyBufferType
        std::uint32_t Size;  ///< sizeof (KeyBuffer)
    } TS;
    std::int32_t AsciiHex;  ///< WL_KEYASC: characters; WL_KEYHEX: hexadecimal digits
    std::uint32_t KeyId;    ///< transmit key, 0..MAX_NUM_KEYS-1
    KeyBufferKey Key[MAX_NUM_KEYS];
};
static_assert(sizeof(KeyBuffer) == 160);

/// Result codes these operations answer (the API's WL_SUCCESS and
/// WL_INVALID_PARAMETER).
inline constexpr int kKeySuccess = 0;
inline constexpr int kKeyInvalid = 9001;

/// Receives the entry and exit of the key operations that are traced
/// (ValidEncryptionData, SetEncryptionData, GetEncryptionData,
/// ClearEncryptionData). The API library routes them to its log; callers
/// without a log pass null.
class OperationLog {
  public:
    virtual ~OperationLog() = default;
    virtual void Enter(const char* function) = 0;
    /// message null: a normal return.
    virtual void Return(const char* function, const char* message, int code) = 0;
};

/// Seed of the encoding for a code.
std::uint8_t CodeSeed(std::string_view code);

/// Characters WEPCode makes of n bytes: ceil(8n / 6).
constexpr std::size_t EncodedLength(std::size_t n) {
    return (n * 4 + 2) / 3;
}

/// Encodes n bytes into text (capacity bytes, NUL-terminated), each
/// character between '&' and 'e'. Returns the text's length; 0 when n is 0 or
/// the text would not fit.
std::size_t WEPCode(std::string_view code, char* text, std::size_t capacity, const void* bytes,
                    std::size_t n);
/// Decodes text into block: zeroes the block, then writes floor(3L/4) bytes
/// (at most 76) for a text of L characters. Every character is accepted,
/// taken modulo 64. Returns the byte count; 0 for an empty text.
std::size_t WEPDecode(std::string_view code, recEncrypt* block, std::string_view text);

/// The encoding, with CRYPT_CODE, of the default block (tag, transmit key 0,
/// encryption off, record length and type, no keys): 102 characters.
const char* DefaultEncryptionText();

/// kKeySuccess when each of the key's Len characters (Len at most 32) is
/// printable (32..126) / a hexadecimal digit, else kKeyInvalid.
int IsAscii(const KeyBufferKey& key);
int IsHex(const KeyBufferKey& key);

/// Checks format, transmit key and the four keys; on failure answers
/// kKeyInvalid and, when message is not null, the failed test's text.
int ValidEncryptionData(const KeyBuffer& val, OperationLog* log, const char** message = nullptr);
/// Builds a key block from val (encryption switch 1). kKeySuccess.
int SetEncryptionData(const KeyBuffer& val, recEncrypt& block, OperationLog* log);
/// Fills val from a block: characters when every key byte is printable, else
/// every key as upper-case hexadecimal digits. Key lengths above 14 are cut
/// to the 14 bytes a block holds. The header of val is left as it is.
int GetEncryptionData(KeyBuffer& val, const recEncrypt& block, OperationLog* log);
/// Masks every key: its first Len characters become '*'.
int ClearEncryptionData(KeyBuffer& val, OperationLog* log);

}  // namespace wlstore
