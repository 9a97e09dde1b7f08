// The one-word parameters: one table row per member, one getter and one
// setter body for all of them.
#include "frame.h"
#include "platform/clock.h"

namespace wlapi {

namespace {

// How a getter reads its member.
enum class Read {
    Word,        // the one-word record
    Flag,        // 1 when bits 15 and 14 of word 10 of a 15-word status record are set
    PortStatus,  // the one-word record, then the port-status rule
};

// One row of kScalarMembers: the export names used for tracing, how the getter decodes its record,
// the records read and written, the setter's accepted range and an optional wait after the write.
struct ScalarMember {
    const char* getName;
    const char* setName;        // null for a read-only member
    Read read;
    std::uint16_t getRecord;
    std::uint16_t setRecord;
    // Bounds ScalarSet passes to InInterval before writing; read-only rows carry 0 and 0 and never
    // get a setter.
    int low, high;              // accepted by the setter, signed
    std::uint32_t settleMs;     // wait after a write, whatever its result
};

// Get/Set pairs: name, read kind, record read, record written, range, wait.
#define WL_SCALAR_PAIRS(X)                                     \
    X(PortType, Word, 0xFC00, 0xFC00, 1, 3, 0)                 \
    X(Channel, Word, 0xFC03, 0xFC03, 0, 14, 0)                 \
    X(ATIMWindow, Word, 0xFC05, 0xFC05, 0, 100, 0)             \
    X(SystemScale, Word, 0xFC06, 0xFC06, 1, 3, 0)              \
    X(MaxDataLength, Word, 0xFC07, 0xFC07, 350, 2304, 0)       \
    X(PMEnabled, Word, 0xFC09, 0xFC09, 0, 2, 0)                \
    X(PMEPS, Word, 0xFC0A, 0xFC0A, 0, 1, 0)                    \
    X(MulticastReceive, Word, 0xFC0B, 0xFC0B, 0, 1, 0)         \
    X(MaxSleepDuration, Word, 0xFC0C, 0xFC0C, 1, 65535, 0)     \
    X(PMHoldoverDuration, Word, 0xFC0D, 0xFC0D, 1, 1000, 0)    \
    X(EncryptionEnabled, Word, 0xFC20, 0xFC20, 0, 1, 0)        \
    X(Authentication, Word, 0xFC21, 0xFC21, 1, 2, 0)           \
    X(MulticastRate, Word, 0xFC23, 0xFC23, 1, 4, 0)            \
    X(MicrowaveRobustness, Word, 0xFC25, 0xFC25, 0, 1, 0)      \
    X(LoadBalancing, Word, 0xFC26, 0xFC26, 0, 1, 0)            \
    X(MediumDistribution, Word, 0xFC27, 0xFC27, 0, 1, 0)       \
    X(CreateIBSS, Word, 0xFC81, 0xFC81, 0, 1, 0)               \
    X(RTSThreshold, Word, 0xFC83, 0xFC83, 0, 2347, 0)          \
    X(TXRateControl, Word, 0xFC84, 0xFC84, 1, 7, 0)            \
    X(PromiscuousMode, Word, 0xFC85, 0xFC85, 0, 1, 0)          \
    X(WakeOnLAN, Word, 0xFC85, 0xFC85, 0, 1, 0)                \
    X(TXKeyId, Word, 0xFCB1, 0xFCB1, 0, 3, 0)                  \
    X(TickTime, Word, 0xFCE0, 0xFCE0, 0, 65535, 0)             \
    X(APMode, Flag, 0x0901, 0x0901, 0, 1, 0)                   \
    /* the radio needs a second to settle after a switch */    \
    X(RadioStatus, Flag, 0x0825, 0x0902, 0, 1, 1000)           \
    X(AckTO, Word, 0xFFF6, 0xFFF6, 0, 1000, 0)                 \
    X(BcnInt, Word, 0xFFF9, 0xFFF9, 64, 65535, 0)

// Read-only members: name, read kind, record.
#define WL_SCALAR_READS(X)                           \
    X(MaxLoadTime, Word, 0xFD00)                     \
    X(ChannelList, Word, 0xFD10)                     \
    X(TempType, Word, 0xFD12)                        \
    X(PortStatus, Word, 0xFD40)                      \
    X(CurrentTXRate, PortStatus, 0xFD44)             \
    X(CurrentBeaconInterval, Word, 0xFD12)           \
    X(ProtocolRspTime, Word, 0xFD47)                 \
    X(CurrentShortRetryLimit, Word, 0xFD48)          \
    X(CurrentLongRetryLimit, Word, 0xFD49)           \
    X(MaxTransmitLifetime, Word, 0xFD4A)             \
    X(MaxReceiveLifetime, Word, 0xFD4B)              \
    X(CFPollable, Word, 0xFD4C)                      \
    X(PrivacyOptionImplemented, Word, 0xFD4F)        \
    X(CurrentRemoteRates, Word, 0xFD50)              \
    X(CurrentUsedRates, Word, 0xFD51)                \
    X(CurrentSystemScale, Word, 0xFD52)              \
    X(PHYType, Word, 0xFDC0)                         \
    X(CurrentChannel, Word, 0xFDC1)                  \
    X(CurrentPowerState, Word, 0xFDC2)               \
    X(CCAMode, Word, 0xFDC3)                         \
    X(ClkCtl, Word, 0xFFFC)                          \
    X(MemCtl, Word, 0xFFFD)

// Names are built by stringizing, so ATIMWindow yields "WLATIMWindowGet" and "WLATIMWindowSet".
#define WL_PAIR_ROW(name, read, get, set, low, high, settle) \
    {"WL" #name "Get", "WL" #name "Set", Read::read, get, set, low, high, settle},
// Read-only rows get a null set name, set record 0, range 0..0 and no wait.
#define WL_READ_ROW(name, read, get) {"WL" #name "Get", nullptr, Read::read, get, 0, 0, 0, 0},

// Pairs come first and reads after; ScalarRow expands the two lists in this same order, otherwise
// each export would index another member's row.
constexpr ScalarMember kScalarMembers[] = {WL_SCALAR_PAIRS(WL_PAIR_ROW) WL_SCALAR_READS(WL_READ_ROW)};

// Row numbers of the table, in the same order.
enum ScalarRow : int {
// Only the name is used, so kRowX is the position of X's row in kScalarMembers: kRowPortType is 0,
// kRowChannel is 1.
#define WL_PAIR_INDEX(name, ...) kRow##name,
#define WL_READ_INDEX(name, ...) kRow##name,
    WL_SCALAR_PAIRS(WL_PAIR_INDEX) WL_SCALAR_READS(WL_READ_INDEX)
};

// A Flag read asks for a 15-word record; the buffer has one word more because slot 0 holds the
// length and slot 1 the record type before the data.
constexpr std::uint16_t kStatusRecordLength = 15;
constexpr int kFlagWord = 10;

// Every exported getter lands here with its row, and every exit goes through call.Return so the
// trace is closed.
int ScalarGet(const ScalarMember& member, int* Val) {
    ExportCall call(member.getName);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    switch (member.read) {
    case Read::Word:
        return call.Return(WordRecordGet(member.getRecord, Val));
    case Read::PortStatus:
        return ReturnWithPortStatusRule(call, WordRecordGet(member.getRecord, Val));
    case Read::Flag: {
        // Words after the length and type start at zero; RecordGet fills the answer in place.
        std::uint16_t ltv[kStatusRecordLength + 1] = {kStatusRecordLength, member.getRecord};
        int result = RecordGet(ltv);
        // Data begins at index 2, so word 10 is ltv[12]; 0xC000 there gives 1, while 0x8000 gives
        // 0. Val is written only on success.
        if (result == WL_SUCCESS) *Val = (ltv[2 + kFlagWord] & 0xC000u) == 0xC000u ? 1 : 0;
        return call.Return(result);
    }
    }
    return call.Return(WL_DATA_NOT_AVAILABLE);
}

int ScalarSet(const ScalarMember& member, int Val) {
    ExportCall call(member.setName);
    if (!InInterval(Val, member.low, member.high)) {
        return call.Return(WL_INVALID_PARAMETER, IntervalMessage(member.low, member.high));
    }
    int result = WordRecordSet(member.setRecord, Val);
    // The wait follows the write even when it failed; among the pairs only RadioStatus has one,
    // 1000 ms, and it writes 0x0902 while its getter reads 0x0825.
    if (member.settleMs != 0) win::Sleep(member.settleMs);
    return call.Return(result);
}

}  // namespace

}  // namespace wlapi

extern "C" {

// Each export finds its row through its own kRow enumerator, so row and export agree by name.
#define WL_PAIR_EXPORTS(name, ...)                                                                  \
    int WLAPI_CALL WL##name##Get(int* Val) { return wlapi::ScalarGet(wlapi::kScalarMembers[wlapi::kRow##name], Val); } \
    int WLAPI_CALL WL##name##Set(int Val) { return wlapi::ScalarSet(wlapi::kScalarMembers[wlapi::kRow##name], Val); }
#define WL_READ_EXPORTS(name, ...) \
    int WLAPI_CALL WL##name##Get(int* Val) { return wlapi::ScalarGet(wlapi::kScalarMembers[wlapi::kRow##name], Val); }

// One getter per member, and a setter only for the pairs.
WL_SCALAR_PAIRS(WL_PAIR_EXPORTS)
WL_SCALAR_READS(WL_READ_EXPORTS)

}  // extern "C"
