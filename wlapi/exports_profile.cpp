// The profile exports: the store of up to 99 named profiles, the
// current-profile record and its field accessors, and the keys of the
// current profile.
#include <cstring>
#include <string_view>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "frame.h"
#include "profiles.h"
#include "wlapi/store/key_encoding.h"
#include "wlapi/store/profile_store.h"

// The encryption exports memcpy whole KeyBuffers into and out of wlstore::KeyBuffer, so both must
// match in size and in the offsets of AsciiHex, KeyId and Key; a layout change on either side
// stops the build here.
static_assert(sizeof(KeyBuffer) == sizeof(wlstore::KeyBuffer));
static_assert(offsetof(KeyBuffer, AsciiHex) == offsetof(wlstore::KeyBuffer, AsciiHex));
static_assert(offsetof(KeyBuffer, KeyId) == offsetof(wlstore::KeyBuffer, KeyId));
static_assert(offsetof(KeyBuffer, Key) == offsetof(wlstore::KeyBuffer, Key));
static_assert(sizeof(WLKeyData) == sizeof(wlstore::KeyBufferKey));

namespace wlapi {

namespace {

using wlstore::LibraryProfiles;
using wlstore::recVeloranInfo;
using wlstore::TextField;

constexpr char kInvalidHandle[] = "!ValidHandle (Cur)";
constexpr char kKeyBufferType[] = "Val->TS.Type != KeyBufferType";
constexpr char kKeyBufferSize[] = "Val->TS.Size != sizeof (KeyBuffer)";
constexpr char kKeysInvalid[] = "ValidEncryptionData (Val) != WL_SUCCESS";
constexpr char kKeyTextUndecodable[] =
    "0 == WEPDecode ( CRYPT_CODE, &recEncrypt, recVeloranInfo.szEncryption )";
constexpr char kKeyTextUnencodable[] =
    "0 == WEPCode ( CRYPT_CODE, recVeloranInfo.szEncryption, &recEncrypt, sizeof (recEncrypt) )";
// The encoded key text travels to the driver with its NUL.
constexpr unsigned kKeyTextBytes = wlstore::kEncodedKeyChars + 1;
// What WLActiveProfileGet and WLActiveProfileSet answer in *Val.
constexpr unsigned kActiveProfileNumber = 99;

// Checks range only, 1 to kMaxProfile. 0 is never valid, which lets 0 mean none in
// WLFirstProfileHandleGet, WLNextProfileHandleGet and WLProfileIns; an in-range handle with no
// profile behind it still passes.
bool ValidHandle(unsigned h) {
    return h >= 1 && h <= wlstore::kMaxProfile;
}

// Routes the key operations' entry and exit lines into the library's log.
class FrameLog final : public wlstore::OperationLog {
  public:
    void Enter(const char* function) override { LogEntry(function); }
    void Return(const char* function, const char* message, int code) override {
        LogReturn(function, message, code);
    }
};

// One text field of the record and the failure texts of its accessors.
struct TextMember {
    // Member pointer into recVeloranInfo, so one TextGet and TextSet pair serves every text field
    // of LibraryProfiles().Record().
    TextField recVeloranInfo::*field;
    const char* getFailure;
    const char* setFailure;
};

constexpr TextMember kConfigName{&recVeloranInfo::szConfigName,
                                 "*Size < sizeof (recVeloranInfo.szConfigName)",
                                 "Size > sizeof (recVeloranInfo.szConfigName)"};
constexpr TextMember kOwnName{&recVeloranInfo::szOwnName,
                              "*Size < sizeof (recVeloranInfo.szOwnName)",
                              "Size > sizeof (recVeloranInfo.szOwnName)"};
constexpr TextMember kOwnSsid{&recVeloranInfo::szOwnSSID,
                              "*Size < sizeof (recVeloranInfo.szOwnSSID)",
                              "Size > sizeof (recVeloranInfo.szOwnSSID)"};
constexpr TextMember kDesiredSsid{&recVeloranInfo::szDesiredSSID,
                                  "*Size < sizeof (recVeloranInfo.szDesiredSSID)",
                                  "Size > sizeof (recVeloranInfo.szDesiredSSID)"};
constexpr TextMember kEncrypted{&recVeloranInfo::szEncryption,
                                "*Size < sizeof (recVeloranInfo.szEncryption)",
                                "Size > sizeof (recVeloranInfo.szEncryption)"};

// Reads the in-memory current record, not the store. The whole field, padding included, is copied,
// and *Size is set to kTextFieldSize whatever the text's length.
int TextGet(const char* name, const TextMember& member, char* Val, unsigned int* Size) {
    ExportCall call(name);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    // A too-small *Size is WL_INVALID_PARAMETER here, not WL_INPUT_BUFFER_INSUFFICIENT, and *Size
    // is left as it was.
    if (*Size < wlstore::kTextFieldSize)
        return call.Return(WL_INVALID_PARAMETER, member.getFailure);
    *Size = wlstore::kTextFieldSize;
    std::memcpy(Val, LibraryProfiles().Record().*member.field, wlstore::kTextFieldSize);
    return call.Return(WL_SUCCESS);
}

// Size counts bytes of Val, which need not end in a NUL; Size 0 clears the field to empty text.
// Only Record() changes: nothing here calls Store, which WLCurrentProfileSet does.
int TextSet(const char* name, const TextMember& member, const char* Val, unsigned int Size) {
    ExportCall call(name);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size > wlstore::kTextFieldSize) return call.Return(WL_INVALID_PARAMETER, member.setFailure);
    TextField& field = LibraryProfiles().Record().*member.field;
    // Zeroing first leaves no tail of the old text past the new bytes; writing 3 bytes over a
    // 10-character name leaves just those 3.
    std::memset(field, 0, wlstore::kTextFieldSize);
    std::memcpy(field, Val, Size);
    // 256 bytes without a NUL keep 255 characters and the terminator.
    field[wlstore::kTextFieldSize - 1] = '\0';
    return call.Return(WL_SUCCESS);
}

// Copies the uint32 field of Record() as it stands; there is no range check on the way out.
int NumberGet(const char* name, std::uint32_t recVeloranInfo::*field, unsigned int* Val) {
    ExportCall call(name);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    *Val = LibraryProfiles().Record().*field;
    return call.Return(WL_SUCCESS);
}

// Val is range-checked as a signed int before the cast, and every caller's low is 0 or 1, so a
// negative Val fails the check instead of being stored as a large unsigned value.
int NumberSet(const char* name, std::uint32_t recVeloranInfo::*field, int Val, int low, int high) {
    ExportCall call(name);
    if (!InInterval(Val, low, high)) {
        return call.Return(WL_INVALID_PARAMETER, IntervalMessage(low, high));
    }
    LibraryProfiles().Record().*field = static_cast<std::uint32_t>(Val);
    return call.Return(WL_SUCCESS);
}

// The three tests both key exports make first; null when they pass.
const char* KeyBufferFailure(const KeyBuffer* Val) {
    // A null Val is reported before its header is read; the type is checked before the size.
    if (Val == nullptr) return kValNull;
    if (Val->TS.Type != KeyBufferType) return kKeyBufferType;
    if (Val->TS.Size != sizeof(KeyBuffer)) return kKeyBufferSize;
    return nullptr;
}

}  // namespace

// Returns false only for OS_UNKNOWN, leaving the store untouched. Otherwise it initializes the
// store, passing an empty adapter key when AnyAdapterInstalled finds nothing from DeviceIdList.
bool LoadProfileStore() {
    const std::uint32_t os = GetOSType(nullptr);
    if (os == OS_UNKNOWN) return false;
    const bool installed = AnyAdapterInstalled(DeviceIdList) != 0;
    const std::string adapterKey = installed ? DriverKeyPath() : "";
    // The driver key path is logged even when the store gets the empty key.
    WLLog("Registry path <%s>\n", DriverKeyPath());
    LibraryProfiles().Initialize(adapterKey, os);
    return true;
}

}  // namespace wlapi

using namespace wlapi;

extern "C" {

WLAPI_EXPORT int WLAPI_CALL WLInitializeProfiles(void) {
    ExportCall call("WLInitializeProfiles");
    // The only failure is an unknown OS, reported as WL_DATA_NOT_AVAILABLE.
    if (!LoadProfileStore()) return call.Return(WL_DATA_NOT_AVAILABLE, kOsUnknown);
    return call.Return(WL_SUCCESS);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNumberGet(unsigned int* Val) {
    ExportCall call("WLCurrentProfileNumberGet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    *Val = LibraryProfiles().Current();
    return call.Return(WL_SUCCESS);
}

// Starts a walk: call this, then call WLNextProfileHandleGet with each handle returned until
// WL_DATA_NOT_AVAILABLE. On an empty store *Val is set to 0.
WLAPI_EXPORT int WLAPI_CALL WLFirstProfileHandleGet(unsigned int* Val) {
    ExportCall call("WLFirstProfileHandleGet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    const std::uint32_t first = LibraryProfiles().First();
    if (first == wlstore::kNoProfile) {
        *Val = 0;
        return call.Return(WL_DATA_NOT_AVAILABLE);
    }
    *Val = first;
    return call.Return(WL_SUCCESS);
}

// Cur is checked before Val, so a bad handle with a null Val reports the handle. After the last
// profile, *Val is 0.
WLAPI_EXPORT int WLAPI_CALL WLNextProfileHandleGet(unsigned int Cur, unsigned int* Val) {
    ExportCall call("WLNextProfileHandleGet");
    if (!ValidHandle(Cur)) return call.Return(WL_INVALID_PARAMETER, kInvalidHandle);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    const std::uint32_t next = LibraryProfiles().Next(Cur);
    if (next == wlstore::kNoProfile) {
        *Val = 0;
        return call.Return(WL_DATA_NOT_AVAILABLE);
    }
    *Val = next;
    return call.Return(WL_SUCCESS);
}

// Reads the name from the store for handle Cur, not from the current record as
// WLCurrentProfileNameGet does. At most kTextFieldSize - 1 characters go into a zeroed buffer, so
// Val always gets a NUL-terminated, zero-padded name, and *Size is left unchanged.
WLAPI_EXPORT int WLAPI_CALL WLConfigNameGet(unsigned int Cur, char* Val, unsigned int* Size) {
    ExportCall call("WLConfigNameGet");
    if (!ValidHandle(Cur)) return call.Return(WL_INVALID_PARAMETER, kInvalidHandle);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    if (*Size < wlstore::kTextFieldSize) {
        return call.Return(WL_INVALID_PARAMETER, kConfigName.getFailure);
    }
    char name[wlstore::kTextFieldSize] = {};
    std::strncpy(name, LibraryProfiles().NameOf(Cur), sizeof name - 1);
    std::memcpy(Val, name, sizeof name);
    return call.Return(WL_SUCCESS);
}

// Insert returns 0 on failure; *Val is still written with that 0, and the call returns
// WL_DATA_NOT_WRITEABLE.
WLAPI_EXPORT int WLAPI_CALL WLProfileIns(unsigned int* Val) {
    ExportCall call("WLProfileIns");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    *Val = LibraryProfiles().Insert();
    return call.Return(*Val == 0 ? WL_DATA_NOT_WRITEABLE : WL_SUCCESS);
}

// Succeeds for any in-range handle; Delete's outcome is not checked.
WLAPI_EXPORT int WLAPI_CALL WLProfileDel(unsigned int Cur) {
    ExportCall call("WLProfileDel");
    if (!ValidHandle(Cur)) return call.Return(WL_INVALID_PARAMETER, kInvalidHandle);
    LibraryProfiles().Delete(Cur);
    return call.Return(WL_SUCCESS);
}

// Cur becomes the current profile, then Load runs. Neither is checked, so any in-range handle
// gives WL_SUCCESS.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileGet(unsigned int Cur) {
    ExportCall call("WLCurrentProfileGet");
    if (!ValidHandle(Cur)) return call.Return(WL_INVALID_PARAMETER, kInvalidHandle);
    LibraryProfiles().Select(Cur);
    LibraryProfiles().Load();
    return call.Return(WL_SUCCESS);
}

// Store is called with no argument and no check, so this always returns WL_SUCCESS.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSet(void) {
    ExportCall call("WLCurrentProfileSet");
    LibraryProfiles().Store();
    return call.Return(WL_SUCCESS);
}

// Resets Record() with SetDefaults. When WLConnect succeeds, it then overwrites seven fields with
// the adapter's values, in the order listed. A failed connect still returns WL_SUCCESS with the
// defaults in place, and *Val is always 99.
WLAPI_EXPORT int WLAPI_CALL WLActiveProfileGet(unsigned int* Val) {
    ExportCall call("WLActiveProfileGet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    recVeloranInfo& r = LibraryProfiles().Record();
    LibraryProfiles().SetDefaults();
    if (WLConnect() == WL_SUCCESS) {
        // Each read that fails leaves its field as it was.
        auto word = [](std::uint32_t& field, int(WLAPI_CALL * get)(int*)) {
            int value = static_cast<int>(field);
            get(&value);
            field = static_cast<std::uint32_t>(value);
        };
        // size is reset to kTextFieldSize for each getter. Forcing the last byte to NUL keeps the
        // field terminated whatever the getter wrote.
        auto text = [](TextField& field, int(WLAPI_CALL * get)(char*, unsigned int*)) {
            unsigned int size = wlstore::kTextFieldSize;
            get(field, &size);
            field[wlstore::kTextFieldSize - 1] = '\0';
        };
        word(r.OwnChannel, WLChannelGet);
        word(r.CreateIBSS, WLCreateIBSSGet);
        text(r.szOwnName, WLOwnNameGet);
        text(r.szDesiredSSID, WLDesiredSSIDGet);
        word(r.PortType, WLPortTypeGet);
        word(r.PMEnabled, WLPMEnabledGet);
        word(r.DriverEnable, WLRadioStatusGet);
    }
    *Val = kActiveProfileNumber;
    return call.Return(WL_SUCCESS);
}

// Pushes Record() to the adapter in a fixed order, then calls WLApply and WLDisconnect. Each
// setter's result is ignored, and the call returns WL_SUCCESS with *Val = 99 whether or not
// WLConnect worked; *Val is never read.
WLAPI_EXPORT int WLAPI_CALL WLActiveProfileSet(unsigned int* Val) {
    ExportCall call("WLActiveProfileSet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    recVeloranInfo& r = LibraryProfiles().Record();
    if (WLConnect() == WL_SUCCESS) {
        WLChannelSet(static_cast<int>(r.OwnChannel));
        WLCreateIBSSSet(static_cast<int>(r.CreateIBSS));
        // The encoded key text goes over with its NUL, kKeyTextBytes bytes.
        WLEncryptionSet(r.szEncryption, kKeyTextBytes);
        // A desired SSID of exactly "ANY" or "any" is blanked in Record() itself, so the record
        // keeps the empty text after the call; "Any" is sent unchanged.
        if (std::strcmp(r.szDesiredSSID, "ANY") == 0 || std::strcmp(r.szDesiredSSID, "any") == 0) {
            wlstore::CopyText(r.szDesiredSSID, "");
        }
        // The length excludes the NUL, so an empty SSID is sent with Size 0.
        WLDesiredSSIDSet(r.szDesiredSSID,
                         static_cast<unsigned int>(wlstore::TextLength(r.szDesiredSSID)));
        WLPortTypeSet(static_cast<int>(r.PortType));
        WLPMEnabledSet(static_cast<int>(r.PMEnabled));
        WLRadioStatusSet(static_cast<int>(r.DriverEnable));
        WLApply();
        WLDisconnect();
    }
    *Val = kActiveProfileNumber;
    return call.Return(WL_SUCCESS);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNameGet(char* Val, unsigned int* Size) {
    return TextGet("WLCurrentProfileNameGet", kConfigName, Val, Size);
}

// Once the record's name is set, the store's entry for Current() is renamed from the record's
// field, so WLConfigNameGet sees the same, possibly truncated, name. When TextSet fails, neither
// changes.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNameSet(const char* Val, unsigned int Size) {
    const int result = TextSet("WLCurrentProfileNameSet", kConfigName, Val, Size);
    if (result == WL_SUCCESS) {
        wlstore::ProfileStore& store = LibraryProfiles();
        store.SetName(store.Current(), store.Record().szConfigName);
    }
    return result;
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileOwnNameGet(char* Val, unsigned int* Size) {
    return TextGet("WLCurrentProfileOwnNameGet", kOwnName, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileOwnNameSet(const char* Val, unsigned int Size) {
    return TextSet("WLCurrentProfileOwnNameSet", kOwnName, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSSIDGet(char* Val, unsigned int* Size) {
    return TextGet("WLCurrentProfileSSIDGet", kOwnSsid, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSSIDSet(const char* Val, unsigned int Size) {
    return TextSet("WLCurrentProfileSSIDSet", kOwnSsid, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileDesiredSSIDGet(char* Val, unsigned int* Size) {
    return TextGet("WLCurrentProfileDesiredSSIDGet", kDesiredSsid, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileDesiredSSIDSet(const char* Val, unsigned int Size) {
    return TextSet("WLCurrentProfileDesiredSSIDSet", kDesiredSsid, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptedGet(char* Val, unsigned int* Size) {
    return TextGet("WLCurrentProfileEncryptedGet", kEncrypted, Val, Size);
}

// The encoded key text is taken as it stands; unlike WLCurrentProfileEncryptionSet, nothing checks
// that it decodes.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptedSet(const char* Val, unsigned int Size) {
    return TextSet("WLCurrentProfileEncryptedSet", kEncrypted, Val, Size);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePortTypeGet(unsigned int* Val) {
    return NumberGet("WLCurrentProfilePortTypeGet", &recVeloranInfo::PortType, Val);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePortTypeSet(int Val) {
    return NumberSet("WLCurrentProfilePortTypeSet", &recVeloranInfo::PortType, Val, 1, 3);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileChannelGet(unsigned int* Val) {
    return NumberGet("WLCurrentProfileChannelGet", &recVeloranInfo::OwnChannel, Val);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileChannelSet(int Val) {
    // Channel bounds 1 and 14 go to InInterval; when the check fails, the record keeps its old
    // value.
    return NumberSet("WLCurrentProfileChannelSet", &recVeloranInfo::OwnChannel, Val, 1, 14);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePMEnabledGet(unsigned int* Val) {
    return NumberGet("WLCurrentProfilePMEnabledGet", &recVeloranInfo::PMEnabled, Val);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePMEnabledSet(int Val) {
    return NumberSet("WLCurrentProfilePMEnabledSet", &recVeloranInfo::PMEnabled, Val, 0, 2);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileRadioStatusGet(unsigned int* Val) {
    return NumberGet("WLCurrentProfileRadioStatusGet", &recVeloranInfo::DriverEnable, Val);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileRadioStatusSet(int Val) {
    return NumberSet("WLCurrentProfileRadioStatusSet", &recVeloranInfo::DriverEnable, Val, 0, 1);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileCreateIBSSGet(unsigned int* Val) {
    return NumberGet("WLCurrentProfileCreateIBSSGet", &recVeloranInfo::CreateIBSS, Val);
}

WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileCreateIBSSSet(int Val) {
    return NumberSet("WLCurrentProfileCreateIBSSSet", &recVeloranInfo::CreateIBSS, Val, 0, 1);
}

// The three buffer checks run before the record's key text is decoded. Text that does not decode
// gives WL_DATA_NOT_AVAILABLE, and Val is untouched.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptionGet(KeyBuffer* Val) {
    ExportCall call("WLCurrentProfileEncryptionGet");
    if (const char* failure = KeyBufferFailure(Val)) {
        return call.Return(WL_INVALID_PARAMETER, failure);
    }
    const TextField& text = LibraryProfiles().Record().szEncryption;
    wlstore::recEncrypt block{};
    if (wlstore::WEPDecode(wlstore::CRYPT_CODE, &block,
                           std::string_view(text, wlstore::TextLength(text))) == 0) {
        return call.Return(WL_DATA_NOT_AVAILABLE, kKeyTextUndecodable);
    }
    FrameLog log;
    wlstore::KeyBuffer keys;
    // keys starts as a copy of the caller's buffer before GetEncryptionData fills it from block.
    std::memcpy(&keys, Val, sizeof keys);
    wlstore::GetEncryptionData(keys, block, &log);
    int result = WL_SUCCESS;
    const char* message = nullptr;
    // Val receives keys in both branches: with WL_DATA_NOT_AVAILABLE as GetEncryptionData left
    // them when they fail validation, and after ClearEncryptionData when they pass.
    if (wlstore::ValidEncryptionData(keys, &log) != wlstore::kKeySuccess) {
        result = WL_DATA_NOT_AVAILABLE;
        message = kKeysInvalid;
    } else {
        wlstore::ClearEncryptionData(keys, &log);
    }
    std::memcpy(Val, &keys, sizeof keys);
    return call.Return(result, message);
}

// Record() changes only if the buffer checks, ValidEncryptionData and WEPCode all pass. The key
// text is encoded into a zeroed local field, then copied whole over szEncryption.
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptionSet(const KeyBuffer* Val) {
    ExportCall call("WLCurrentProfileEncryptionSet");
    if (const char* failure = KeyBufferFailure(Val)) {
        return call.Return(WL_INVALID_PARAMETER, failure);
    }
    FrameLog log;
    wlstore::KeyBuffer keys;
    std::memcpy(&keys, Val, sizeof keys);
    // Invalid keys give WL_DATA_NOT_WRITEABLE here but WL_DATA_NOT_AVAILABLE in the getter.
    if (wlstore::ValidEncryptionData(keys, &log) != wlstore::kKeySuccess) {
        return call.Return(WL_DATA_NOT_WRITEABLE, kKeysInvalid);
    }
    wlstore::recEncrypt block{};
    wlstore::SetEncryptionData(keys, block, &log);
    TextField text = {};
    if (wlstore::WEPCode(wlstore::CRYPT_CODE, text, sizeof text, &block, sizeof block) == 0) {
        return call.Return(WL_DATA_NOT_WRITEABLE, kKeyTextUnencodable);
    }
    std::memcpy(LibraryProfiles().Record().szEncryption, text, sizeof text);
    return call.Return(WL_SUCCESS);
}

}  // extern "C"
