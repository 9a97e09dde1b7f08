// Text, address and byte-block parameters: one table per family, one body
// per direction.
#include "frame.h"

namespace wlapi {

namespace {

// One row per text parameter: the exported names, the record read or written, and the size limits
// and result codes that TextGet and TextSet apply.
struct TextMember {
    const char* getName;
    const char* setName;  // null for a read-only member
    std::uint16_t record;
    unsigned getMinimum;  // smallest buffer a getter accepts
    int getSmallCode;     // result for a smaller one
    int setLongCode;      // result for a text above 32 bytes
    bool printableOnly;   // the setter refuses non-printable bytes
    // Only read rows can set this. When true, the getter's result goes through
    // ReturnWithPortStatusRule instead of a plain Return.
    bool portStatusRule;
};

// Upper bound for any text set. A Size of 32 passes and 33 is refused with the row's setLongCode.
constexpr unsigned kMaxText = 32;

// name, record, get minimum, get code, set code, printable only, port-status rule
#define WL_TEXT_PAIRS(X)                                                                          \
    X(SSID, 0xFC04, 32, WL_INVALID_PARAMETER, WL_INVALID_PARAMETER, false)                        \
    X(OwnName, 0xFC0E, 32, WL_INPUT_BUFFER_INSUFFICIENT, WL_INVALID_PARAMETER, true)              \
    X(DesiredSSID, 0xFC02, 32, WL_INVALID_PARAMETER, WL_INPUT_BUFFER_INSUFFICIENT, false)         \
    X(ScanSSID, 0xFCB2, 32, WL_INVALID_PARAMETER, WL_INVALID_PARAMETER, false)
// Read-only rows take five values: name, record, get minimum, get code and port-status rule. They
// have no set code and no printable flag.
#define WL_TEXT_READS(X)                                                 \
    X(RegulatoryDomains, 0xFD11, 10, WL_INPUT_BUFFER_INSUFFICIENT, false) \
    X(CurrentSSID, 0xFD41, 32, WL_INPUT_BUFFER_INSUFFICIENT, true)

// Pair rows never use the port-status rule, so its field is always false here.
#define WL_TEXT_PAIR_ROW(name, record, minimum, getCode, setCode, printable) \
    {"WL" #name "Get", "WL" #name "Set", record, minimum, getCode, setCode, printable, false},
// Read rows get a null setName, a zero set code and no printable check. Only a getter is generated
// for them, so TextSet never sees these rows.
#define WL_TEXT_READ_ROW(name, record, minimum, getCode, portRule) \
    {"WL" #name "Get", nullptr, record, minimum, getCode, 0, false, portRule},

// Pairs come first, then reads. TextRow expands the same two lists in the same order, so kTextSSID
// is 0 and kTextCurrentSSID is 5, each indexing its own row.
constexpr TextMember kTextMembers[] = {WL_TEXT_PAIRS(WL_TEXT_PAIR_ROW) WL_TEXT_READS(WL_TEXT_READ_ROW)};

enum TextRow : int {
// The macro is variadic so that one definition accepts both the six-value pair rows and the
// five-value read rows.
#define WL_TEXT_INDEX(name, ...) kText##name,
    WL_TEXT_PAIRS(WL_TEXT_INDEX) WL_TEXT_READS(WL_TEXT_INDEX)
};

struct AddressMember {
    const char* getName;
    const char* setName;  // null for a read-only member
    std::uint16_t record;
    bool refuseGroup;     // the setter refuses a group address
    bool portStatusRule;
};

// name, record, refuse group address
#define WL_ADDRESS_PAIRS(X)          \
    X(OwnMACAddress, 0xFC01, true)   \
    X(WDSAddress, 0xFC08, true)      \
    X(OwnMACAdr, 0xFFF7, false)
// The third value of a read row is its port-status rule, not a group-address flag.
#define WL_ADDRESS_READS(X) X(CurrentBSSID, 0xFD42, true)

#define WL_ADDRESS_PAIR_ROW(name, record, group) {"WL" #name "Get", "WL" #name "Set", record, group, false},
// Read rows never refuse a group address, since they have no setter.
#define WL_ADDRESS_READ_ROW(name, record, portRule) {"WL" #name "Get", nullptr, record, false, portRule},

// Indexes follow this order: OwnMACAddress 0, WDSAddress 1, OwnMACAdr 2, CurrentBSSID 3.
constexpr AddressMember kAddressMembers[] = {WL_ADDRESS_PAIRS(WL_ADDRESS_PAIR_ROW)
                                                 WL_ADDRESS_READS(WL_ADDRESS_READ_ROW)};

enum AddressRow : int {
#define WL_ADDRESS_INDEX(name, ...) kAddress##name,
    WL_ADDRESS_PAIRS(WL_ADDRESS_INDEX) WL_ADDRESS_READS(WL_ADDRESS_INDEX)
};

// Byte blocks have getters only, so a single name is enough.
struct ByteBlockMember {
    const char* name;
    std::uint16_t record;
    unsigned minimum;  // smaller buffers are refused with WL_INPUT_BUFFER_INSUFFICIENT
};

// name, record, minimum size
#define WL_BYTE_BLOCKS(X)     \
    X(ReadSP, 0xFFF0, 512)    \
    X(FileName, 0xFFFF, 30)

#define WL_BYTE_BLOCK_ROW(name, record, minimum) {"WL" #name "Get", record, minimum},
constexpr ByteBlockMember kByteBlockMembers[] = {WL_BYTE_BLOCKS(WL_BYTE_BLOCK_ROW)};

enum ByteBlockRow : int {
#define WL_BYTE_BLOCK_INDEX(name, ...) kBlock##name,
    WL_BYTE_BLOCKS(WL_BYTE_BLOCK_INDEX)
};

// Both pointers are checked before *Size is read, so neither is dereferenced when null. A buffer
// that is too small gets the row's own code rather than a shared one.
int TextGet(const TextMember& member, char* Val, unsigned int* Size) {
    ExportCall call(member.getName);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    // For example, RegulatoryDomains has a minimum of 10, so a Size of 9 returns
    // WL_INPUT_BUFFER_INSUFFICIENT before any record is read.
    if (*Size < member.getMinimum) return call.Return(member.getSmallCode, SizeBelowMessage(member.getMinimum));
    int result = StringRecordGet(member.record, Val, Size);
    if (member.portStatusRule) return ReturnWithPortStatusRule(call, result);
    return call.Return(result);
}

int TextSet(const TextMember& member, const char* Val, unsigned int Size) {
    ExportCall call(member.setName);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    // A too-long text is refused with a row-specific code. DesiredSSID reports
    // WL_INPUT_BUFFER_INSUFFICIENT and the other pairs report WL_INVALID_PARAMETER.
    if (Size > kMaxText) return call.Return(member.setLongCode, SizeAboveMessage(kMaxText));
    // The check runs only for OwnName, and the set proceeds only when the helper returns exactly
    // 1. The cast cannot overflow because Size is at most 32 here.
    if (member.printableOnly && WLLogIsPrintString(Val, static_cast<int>(Size)) != 1) {
        return call.Return(WL_INVALID_PARAMETER, kNotPrintable);
    }
    return call.Return(StringRecordSet(member.record, Val, Size));
}

// Address calls take no size, so only the pointer is checked before the record is read.
int AddressGet(const AddressMember& member, unsigned char* Val) {
    ExportCall call(member.getName);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    int result = MacRecordGet(member.record, Val);
    if (member.portStatusRule) return ReturnWithPortStatusRule(call, result);
    return call.Return(result);
}

int AddressSet(const AddressMember& member, const unsigned char* Val) {
    ExportCall call(member.setName);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    // The low bit of the first byte marks a group address. For example, a first byte of 0x01 is
    // refused for OwnMACAddress and WDSAddress, but OwnMACAdr accepts it.
    if (member.refuseGroup && (Val[0] & 1) == 1) return call.Return(WL_INVALID_PARAMETER, kGroupAddress);
    return call.Return(MacRecordSet(member.record, Val));
}

// Every block shares one refusal code for a small buffer, and the record read gets Size only after
// the minimum check passes.
int ByteBlockGet(const ByteBlockMember& member, void* Val, unsigned int* Size) {
    ExportCall call(member.name);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    if (*Size < member.minimum) return call.Return(WL_INPUT_BUFFER_INSUFFICIENT, SizeBelowMessage(member.minimum));
    return call.Return(BufferRecordGet(member.record, Val, Size));
}

}  // namespace

}  // namespace wlapi

extern "C" {

// Each generated export finds its row through the enum built from the same name, so one list entry
// ties the export, the table row and the index together.
#define WL_TEXT_PAIR_EXPORTS(name, ...)                                                        \
    int WLAPI_CALL WL##name##Get(char* Val, unsigned int* Size) {                              \
        return wlapi::TextGet(wlapi::kTextMembers[wlapi::kText##name], Val, Size);             \
    }                                                                                          \
    int WLAPI_CALL WL##name##Set(const char* Val, unsigned int Size) {                         \
        return wlapi::TextSet(wlapi::kTextMembers[wlapi::kText##name], Val, Size);             \
    }
#define WL_TEXT_READ_EXPORTS(name, ...)                                            \
    int WLAPI_CALL WL##name##Get(char* Val, unsigned int* Size) {                  \
        return wlapi::TextGet(wlapi::kTextMembers[wlapi::kText##name], Val, Size); \
    }
#define WL_ADDRESS_PAIR_EXPORTS(name, ...)                                                   \
    int WLAPI_CALL WL##name##Get(unsigned char* Val) {                                       \
        return wlapi::AddressGet(wlapi::kAddressMembers[wlapi::kAddress##name], Val);        \
    }                                                                                        \
    int WLAPI_CALL WL##name##Set(const unsigned char* Val) {                                 \
        return wlapi::AddressSet(wlapi::kAddressMembers[wlapi::kAddress##name], Val);        \
    }
#define WL_ADDRESS_READ_EXPORTS(name, ...)                                            \
    int WLAPI_CALL WL##name##Get(unsigned char* Val) {                                \
        return wlapi::AddressGet(wlapi::kAddressMembers[wlapi::kAddress##name], Val); \
    }

// The four lists expand here into C-linkage functions, giving pairs both Get and Set and giving
// reads Get only.
WL_TEXT_PAIRS(WL_TEXT_PAIR_EXPORTS)
WL_TEXT_READS(WL_TEXT_READ_EXPORTS)
WL_ADDRESS_PAIRS(WL_ADDRESS_PAIR_EXPORTS)
WL_ADDRESS_READS(WL_ADDRESS_READ_EXPORTS)

int WLAPI_CALL WLReadSPGet(unsigned char* Val, unsigned int* Size) {
    // The buffer must hold at least 512 bytes and is passed on as an untyped pointer.
    return wlapi::ByteBlockGet(wlapi::kByteBlockMembers[wlapi::kBlockReadSP], Val, Size);
}

// The buffer is typed as char but uses the same byte-block path, with a minimum of 30.
int WLAPI_CALL WLFileNameGet(char* Val, unsigned int* Size) {
    return wlapi::ByteBlockGet(wlapi::kByteBlockMembers[wlapi::kBlockFileName], Val, Size);
}

}  // extern "C"
