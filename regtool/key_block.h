// Key blocks as the console utility builds them from its arguments, on top
// of the shared block format and encoding of the profile store.
#pragma once

#include <optional>
#include <string>

#include "regtool/command_line.h"
#include "wlapi/store/key_encoding.h"

namespace regtool {

/// The block DefaultEncryptionText decodes to: the template every command
/// starts from.
wlstore::recEncrypt TemplateKeyBlock();

/// Clears key i (0..3) of block and sets its length and bytes from key.
void SetBlockKey(wlstore::recEncrypt& block, int i, const KeyBytes& key);

/// The 102-character encoded text of block.
std::string EncodeKeyBlock(const wlstore::recEncrypt& block);

/// Decodes a stored encoded text: nullopt unless it has exactly 102
/// characters and decodes into a block that starts with KEY_BLOCK_TAG.
std::optional<wlstore::recEncrypt> DecodeStoredText(std::string_view text);

}  // namespace regtool
