// E, e, K, W and w: the stored keys and the running driver's key block.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "regtool/commands.h"
#include "regtool/driver_session.h"
#include "regtool/exit_codes.h"
#include "regtool/key_block.h"
#include "regtool/machine_access.h"
#include "wlapi/store/profile_record.h"
#include "wlapi/store/profile_values.h"

namespace regtool {

namespace {

constexpr std::uint16_t kRecKeyText = 0x0900;
constexpr std::uint16_t kKeyTextLength = 52;  // type word + 102 characters

/// Loads an encoded text into the running driver as record 0x0900. The
/// buffer carries the text's NUL after it.
bool LoadKeyText(DriverSession& driver, std::string_view text) {
    std::array<std::uint16_t, 2 + kKeyTextLength> record{kKeyTextLength, kRecKeyText};
    std::memcpy(&record[2], text.data(), std::min(text.size(), wlstore::kEncodedKeyChars));
    return driver.Load(record.data());
}

/// Adapter test, then version test: kExitDone with *adapterKey set, or the
/// exit code of the failed test.
int CheckAdapterAndVersion(std::string* adapterKey) {
    if (!AdapterTest(adapterKey)) return kExitNoAdapter;
    if (!DriverVersionTest(*adapterKey)) return kExitWrongDriver;
    return kExitDone;
}

int StoreText(const EncodedTextArgs& args, std::string* adapterKey) {
    if (const int refused = CheckAdapterAndVersion(adapterKey)) return refused;
    const std::string text(args.text);
    if (!StoreEncodedText(text.c_str(), args.profile, *adapterKey)) return kExitStoreFailed;
    return kExitDone;
}

/// The chosen profile's stored block (profile 0: the adapter parameter key's),
/// or nullopt when the profile is missing or its text is not a valid block.
std::optional<wlstore::recEncrypt> ReadStoredBlock(int profile, const std::string& adapterKey) {
    if (profile != 0 && !ProfileExists(profile)) return std::nullopt;
    const std::string path =
        profile != 0 ? wlstore::ProfileKeyPath(static_cast<std::uint32_t>(profile)) : adapterKey;
    wlstore::TextField text;
    if (!wlstore::ReadTextValue(path.c_str(), "Encryption", text)) return std::nullopt;
    return DecodeStoredText(text);
}

}  // namespace

int RunStoreText(const CommandArgs& args, ToolContext&) {
    std::string adapterKey;
    return StoreText(std::get<EncodedTextArgs>(args), &adapterKey);
}

int RunStoreAndLoadText(const CommandArgs& args, ToolContext&) {
    const auto& parsed = std::get<EncodedTextArgs>(args);
    std::string adapterKey;
    if (const int failed = StoreText(parsed, &adapterKey)) return failed;
    DriverSession driver;
    if (const int failed = driver.Open()) return failed;
    return LoadKeyText(driver, parsed.text) ? kExitDone : kExitDriverUnreachable;
}

int RunKeySet(const CommandArgs& args, ToolContext&) {
    const auto& parsed = std::get<KeySetArgs>(args);
    wlstore::recEncrypt block = TemplateKeyBlock();
    block.KeyId = static_cast<std::uint16_t>(parsed.transmitKey);
    block.Enabled = 1;
    for (std::size_t i = 0; i < parsed.keys.size(); ++i) {
        SetBlockKey(block, static_cast<int>(i), parsed.keys[i]);
    }
    const std::string text = EncodeKeyBlock(block);
    std::string adapterKey;
    const bool stored = AdapterTest(&adapterKey) ? StoreEncodedText(text.c_str(), 1, adapterKey)
                                                 : StoreRootEncodedText(text.c_str());
    return stored ? kExitDone : kExitStoreFailed;
}

int RunKey1Set(const CommandArgs& args, ToolContext&) {
    const auto& parsed = std::get<Key1Args>(args);
    int profile = 0;
    switch (parsed.profile.kind) {
        case ProfileChoice::Kind::Lowest:
            profile = LowestExistingProfile();
            break;
        case ProfileChoice::Kind::Number:
            profile = parsed.profile.number;
            break;
        case ProfileChoice::Kind::Name:
            profile = ProfileNamed(parsed.profile.name);
            if (profile == 0) return kExitBadCommandLine;
            break;
    }
    std::string adapterKey;
    if (const int refused = CheckAdapterAndVersion(&adapterKey)) return refused;

    // The stored block is checked before the driver hears of the new key, so
    // a command that cannot store it leaves the driver as it was.
    std::optional<wlstore::recEncrypt> stored = ReadStoredBlock(profile, adapterKey);

    DriverSession driver;
    if (const int failed = driver.Open()) return failed;
    if (!stored) return kExitStoreFailed;
    wlstore::recEncrypt running = TemplateKeyBlock();
    std::memcpy(running.Tag, wlstore::KEY_BLOCK_TAG, sizeof running.Tag);
    running.KeyId = 0;
    running.Enabled = 1;
    running.RecordLength = wlstore::kKeyRecordLength;
    running.RecordType = wlstore::kKeyRecordType;
    SetBlockKey(running, 0, parsed.key);
    if (!LoadKeyText(driver, EncodeKeyBlock(running))) return kExitDriverUnreachable;
    driver.Close();

    SetBlockKey(*stored, 0, parsed.key);
    stored->KeyId = 0;
    stored->Enabled = 1;
    const std::string text = EncodeKeyBlock(*stored);
    return StoreEncodedText(text.c_str(), profile, adapterKey) ? kExitDone : kExitStoreFailed;
}

}  // namespace regtool
