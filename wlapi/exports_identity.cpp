// Identities of the adapter's parts, of the library and of the installed
// driver, their compatibility ranges, and the library's compatibility
// verdict.
#include <cstring>

#include "frame.h"
#include "identity.h"
#include "wlapi/store/profile_store.h"

namespace wlapi {

namespace {

// The library's own identity, apart from the component id of the build.
constexpr std::uint32_t kDaiVariant = 1;
// Major and minor version of the library; WLIdentityCheck requires the driver and registry
// identities to carry these same two numbers for a compatible verdict.
constexpr std::uint32_t kDaiMajor = 7;
constexpr std::uint32_t kDaiMinor = 44;

// Returns nullptr when Val is non-null and its header has the identity type and size, else the
// text of the first failed check, which callers return with WL_INVALID_PARAMETER.
const char* IdentityHeaderFailure(const IdentityBuffer* Val) {
    if (Val == nullptr) return kValNull;
    if (Val->TS.Type != IdentityBufferType) return "Val->TS.Type != IdentityBufferType";
    if (Val->TS.Size != sizeof(IdentityBuffer)) return "Val->TS.Size != sizeof (IdentityBuffer)";
    return nullptr;
}

// Same header checks as IdentityHeaderFailure, for range buffers.
const char* RangeHeaderFailure(const CompatibilityRangeBuffer* Val) {
    if (Val == nullptr) return kValNull;
    if (Val->TS.Type != CompatibilityRangeBufferType) return "Val->TS.Type != CompatibilityRangeBufferType";
    if (Val->TS.Size != sizeof(CompatibilityRangeBuffer))
        return "Val->TS.Size != sizeof (CompatibilityRangeBuffer)";
    return nullptr;
}

// Shared message for a variant count outside 1 to MAX_NUM_VARIANTS, used by both the validator and
// the record decoder.
constexpr char kNumFailure[] = "!INTERVAL (1, <=, Val->Num, <=, MAX_NUM_VARIANTS)";

// Fetches an identity record through RecordGet: word 0 holds the number of words after it (5),
// word 1 the record type, and words 2 to 5 come back as component id, variant, major and minor.
// The header is checked first, and when RecordGet fails Val is left unchanged.
int WLIdentityBufferGet(std::uint16_t type, IdentityBuffer* Val) {
    ExportCall call("WLIdentityBufferGet");
    if (const char* failure = IdentityHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    std::uint16_t ltv[6] = {5, type, 0, 0, 0, 0};
    const int result = RecordGet(ltv);
    if (result != WL_SUCCESS) return call.Return(result);
    Val->ComponentId = ltv[2];
    Val->Variant = ltv[3];
    Val->Major = ltv[4];
    Val->Minor = ltv[5];
    return call.Return(WL_SUCCESS);
}

// Requests a range record in a zeroed kRangeRecordWords buffer whose first two words are the
// request length and the type, then decodes and validates the reply into Val.
int WLCompatibilityRangeBufferGet(std::uint16_t type, CompatibilityRangeBuffer* Val) {
    ExportCall call("WLCompatibilityRangeBufferGet");
    if (const char* failure = RangeHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    std::uint16_t ltv[kRangeRecordWords] = {kRangeRequestLength, type};
    const int result = RecordGet(ltv);
    if (result != WL_SUCCESS) return call.Return(result);
    return call.Return(CompatibilityRangeLtvToBuffer(ltv, Val));
}

void LogIdentity(const char* who, const IdentityBuffer& id) {
    WLLog("%s Identity: (C, V, M, m) = (%d, %d, %d, %d)\n", who, static_cast<int>(id.ComponentId),
          static_cast<int>(id.Variant), static_cast<int>(id.Major), static_cast<int>(id.Minor));
}

void LogRange(const char* who, const CompatibilityRangeBuffer& range) {
    WLLog("%s Range:\nRole %d, Id %d\n", who, static_cast<int>(range.Role), static_cast<int>(range.Id));
    // The loop also stops at MAX_NUM_VARIANTS, so a Num above it logs only MAX_NUM_VARIANTS
    // entries.
    for (std::uint32_t i = 0; i < range.Num && i < MAX_NUM_VARIANTS; ++i) {
        WLLog("%d: Variant %d, Bottom %d, Top %d\n", static_cast<int>(i), range.Vbt[i].Variant, range.Vbt[i].Bottom,
              range.Vbt[i].Top);
    }
}

// Zeroes every field and sets the header, so the identity getters' header checks pass on the
// result.
IdentityBuffer EmptyIdentity() {
    IdentityBuffer id{};
    id.TS.Type = IdentityBufferType;
    id.TS.Size = sizeof(IdentityBuffer);
    return id;
}

}  // namespace

// Built once on first use and then shared: the library's supplier range, role COMP_ROLE_SUPL, id 7
// and a single variant entry. WLDAISupRangeGet copies it out and WLDAICompatibilityGet checks the
// caller's range against it.
const CompatibilityRangeBuffer& DaiSupplierRange() {
    static const CompatibilityRangeBuffer range = [] {
        CompatibilityRangeBuffer r{};
        r.TS.Type = CompatibilityRangeBufferType;
        r.TS.Size = sizeof(CompatibilityRangeBuffer);
        r.Role = COMP_ROLE_SUPL;
        r.Id = 7;
        r.Num = 1;
        r.Vbt[0] = WLVariantRange{1, 1, 1};
        return r;
    }();
    return range;
}

// Checks in order the header, Num from 1 to MAX_NUM_VARIANTS, a role of supplier or actor, then
// for each of the first Num entries a variant in 0..99, bottom and top in 1..255 and top not below
// bottom; the first failure's text is returned with WL_INVALID_PARAMETER.
int ValidCompatibilityRangeBuffer(const CompatibilityRangeBuffer* Val) {
    ExportCall call("ValidCompatibilityRangeBuffer");
    if (const char* failure = RangeHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    if (Val->Num < 1 || Val->Num > MAX_NUM_VARIANTS) return call.Return(WL_INVALID_PARAMETER, kNumFailure);
    if (Val->Role != COMP_ROLE_SUPL && Val->Role != COMP_ROLE_ACT)
        return call.Return(WL_INVALID_PARAMETER, "!((Val->Role == COMP_ROLE_SUPL) || (Val->Role == COMP_ROLE_ACT))");
    for (std::uint32_t i = 0; i < Val->Num; ++i) {
        const WLVariantRange& v = Val->Vbt[i];
        if (!InInterval(v.Variant, 0, 99))
            return call.Return(WL_INVALID_PARAMETER, IntervalMessage(0, 99, "Vbt->Variant"));
        if (!InInterval(v.Bottom, 1, 255))
            return call.Return(WL_INVALID_PARAMETER, IntervalMessage(1, 255, "Vbt->Bottom"));
        if (!InInterval(v.Top, 1, 255)) return call.Return(WL_INVALID_PARAMETER, IntervalMessage(1, 255, "Vbt->Top"));
        if (!(v.Top >= v.Bottom)) return call.Return(WL_INVALID_PARAMETER, "!(Vbt->Top >= Vbt->Bottom)");
    }
    return call.Return(WL_SUCCESS);
}

// Decodes a range record: word 0 counts the words after it, which are word 1, role, id and three
// words per variant, so it equals 3*Num+3 and Num is recovered as (2*L-6)/6; e.g. L=9 gives 2, and
// L=7 gives 1 since the remainder is dropped. Num is stored before it is checked, so after a
// failure Val->Num holds the rejected count. Val's header must already be valid because the final
// validation checks it.
int CompatibilityRangeLtvToBuffer(const std::uint16_t* ltv, CompatibilityRangeBuffer* Val) {
    ExportCall call("CompatibilityRangeLtvToBuffer");
    // Without sign: a record shorter than Role and Id gives a huge count.
    Val->Num = (2u * ltv[0] - 6u) / 6u;
    if (Val->Num < 1 || Val->Num > MAX_NUM_VARIANTS) return call.Return(WL_INVALID_PARAMETER, kNumFailure);
    Val->Role = ltv[2];
    Val->Id = ltv[3];
    for (std::uint32_t i = 0; i < Val->Num; ++i) {
        Val->Vbt[i].Variant = ltv[4 + 3 * i];
        Val->Vbt[i].Bottom = ltv[5 + 3 * i];
        Val->Vbt[i].Top = ltv[6 + 3 * i];
    }
    return call.Return(ValidCompatibilityRangeBuffer(Val));
}

// Encodes Val only after it validates: e.g. Num 2 gives word 0 = 9 and entries in words 4 to 9.
// Word 1 is not written and keeps the caller's value, and ltv needs room for 4+3*Num words.
int CompatibilityRangeBufferToLtv(std::uint16_t* ltv, const CompatibilityRangeBuffer* Val) {
    ExportCall call("CompatibilityRangeBufferToLtv");
    if (ValidCompatibilityRangeBuffer(Val) != WL_SUCCESS)
        return call.Return(WL_INVALID_PARAMETER, "ValidCompatibilityRangeBuffer (Val) != WL_SUCCESS");
    ltv[0] = static_cast<std::uint16_t>(3 * Val->Num + 3);
    ltv[2] = static_cast<std::uint16_t>(Val->Role);
    ltv[3] = static_cast<std::uint16_t>(Val->Id);
    for (std::uint32_t i = 0; i < Val->Num; ++i) {
        ltv[4 + 3 * i] = static_cast<std::uint16_t>(Val->Vbt[i].Variant);
        ltv[5 + 3 * i] = static_cast<std::uint16_t>(Val->Vbt[i].Bottom);
        ltv[6 + 3 * i] = static_cast<std::uint16_t>(Val->Vbt[i].Top);
    }
    return call.Return(WL_SUCCESS);
}

// Checks Id1's header fully before Id2's, then compares only Major and Minor, so ComponentId and
// Variant may differ. A mismatch gives WL_INCOMPATIBLE naming the first differing field.
int WLIdentityCheck(const IdentityBuffer* Id1, const IdentityBuffer* Id2) {
    ExportCall call("WLIdentityCheck");
    if (Id1 == nullptr) return call.Return(WL_INVALID_PARAMETER, "Id1 == NULL");
    if (Id1->TS.Type != IdentityBufferType) return call.Return(WL_INVALID_PARAMETER, "Id1->TS.Type != IdentityBufferType");
    if (Id1->TS.Size != sizeof(IdentityBuffer))
        return call.Return(WL_INVALID_PARAMETER, "Id1->TS.Size != sizeof (IdentityBuffer)");
    if (Id2 == nullptr) return call.Return(WL_INVALID_PARAMETER, "Id2 == NULL");
    if (Id2->TS.Type != IdentityBufferType) return call.Return(WL_INVALID_PARAMETER, "Id2->TS.Type != IdentityBufferType");
    if (Id2->TS.Size != sizeof(IdentityBuffer))
        return call.Return(WL_INVALID_PARAMETER, "Id2->TS.Size != sizeof (IdentityBuffer)");
    if (Id1->Major != Id2->Major) return call.Return(WL_INCOMPATIBLE, "Id1->Major != Id2->Major");
    if (Id1->Minor != Id2->Minor) return call.Return(WL_INCOMPATIBLE, "Id1->Minor != Id2->Minor");
    return call.Return(WL_COMPATIBLE);
}

// Both buffers go through CompatibilityRangeBufferToLtv, which validates each; the first one that
// fails gives WL_INVALID_PARAMETER, and WL_COMPATIBLE is returned once both convert.
int WLCompatibilityCheck(const CompatibilityRangeBuffer* ActBuf, const CompatibilityRangeBuffer* SupBuf) {
    ExportCall call("WLCompatibilityCheck");
    std::uint16_t act[kRangeRecordWords] = {};
    std::uint16_t sup[kRangeRecordWords] = {};
    if (CompatibilityRangeBufferToLtv(act, ActBuf) != WL_SUCCESS)
        return call.Return(WL_INVALID_PARAMETER, "CompatibilityRangeBufferToLtv (&act, ActBuf) != WL_SUCCESS");
    if (CompatibilityRangeBufferToLtv(sup, SupBuf) != WL_SUCCESS)
        return call.Return(WL_INVALID_PARAMETER, "CompatibilityRangeBufferToLtv (&sup, SupBuf) != WL_SUCCESS");
    return call.Return(WL_COMPATIBLE);
}

}  // namespace wlapi

using namespace wlapi;

namespace {

// Runs the shared getter under an ExportCall named after the exported function and hands its code
// on through call.Return; RangeExport does the same for range records.
int IdentityExport(const char* name, std::uint16_t record, IdentityBuffer* Val) {
    ExportCall call(name);
    return call.Return(WLIdentityBufferGet(record, Val));
}

int RangeExport(const char* name, std::uint16_t record, CompatibilityRangeBuffer* Val) {
    ExportCall call(name);
    return call.Return(WLCompatibilityRangeBufferGet(record, Val));
}

}  // namespace

extern "C" {

// The identity exports differ only in the record type they pass to WLIdentityBufferGet.
WLAPI_EXPORT int WLAPI_CALL WLPRIIdentityGet(IdentityBuffer* Val) { return IdentityExport("WLPRIIdentityGet", 0xFD02, Val); }
WLAPI_EXPORT int WLAPI_CALL WLNICIdentityGet(IdentityBuffer* Val) { return IdentityExport("WLNICIdentityGet", 0xFD0B, Val); }
WLAPI_EXPORT int WLAPI_CALL WLSTAIdentityGet(IdentityBuffer* Val) { return IdentityExport("WLSTAIdentityGet", 0xFD20, Val); }
WLAPI_EXPORT int WLAPI_CALL WLDRVIdentityGet(IdentityBuffer* Val) { return IdentityExport("WLDRVIdentityGet", 0x0826, Val); }

// Fills the identity from the build's component id and the constants above, with no record read.
WLAPI_EXPORT int WLAPI_CALL WLDAIIdentityGet(IdentityBuffer* Val) {
    ExportCall call("WLDAIIdentityGet");
    if (const char* failure = IdentityHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    Val->ComponentId = static_cast<std::uint32_t>(kComponentId);
    Val->Variant = kDaiVariant;
    Val->Major = kDaiMajor;
    Val->Minor = kDaiMinor;
    return call.Return(WL_SUCCESS);
}

WLAPI_EXPORT int WLAPI_CALL WLREGIdentityGet(IdentityBuffer* Val) {
    ExportCall call("WLREGIdentityGet");
    if (const char* failure = IdentityHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    // Profiles must initialize before the record is read; failure gives WL_DATA_NOT_AVAILABLE.
    // ComponentId is never written here, so it keeps the caller's value.
    if (WLInitializeProfiles() != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLInitializeProfiles () != WL_SUCCESS");
    const auto& record = wlstore::LibraryProfiles().Record();
    Val->Variant = record.DriverVariant;
    Val->Major = record.DriverMajor;
    Val->Minor = record.DriverMinor;
    return call.Return(WL_SUCCESS);
}

// Each range export passes its own record type to WLCompatibilityRangeBufferGet.
WLAPI_EXPORT int WLAPI_CALL WLPRISupRangeGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLPRISupRangeGet", 0xFD03, Val); }
WLAPI_EXPORT int WLAPI_CALL WLCFIActRangesPRIGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLCFIActRangesPRIGet", 0xFD04, Val); }
WLAPI_EXPORT int WLAPI_CALL WLMFISupRangeGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLMFISupRangeGet", 0xFD0C, Val); }
WLAPI_EXPORT int WLAPI_CALL WLCFISupRangeGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLCFISupRangeGet", 0xFD0D, Val); }
WLAPI_EXPORT int WLAPI_CALL WLSTASupRangeGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLSTASupRangeGet", 0xFD21, Val); }
WLAPI_EXPORT int WLAPI_CALL WLMFIActRangesGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLMFIActRangesGet", 0xFD22, Val); }
WLAPI_EXPORT int WLAPI_CALL WLCFIActRangesSTAGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLCFIActRangesSTAGet", 0xFD23, Val); }
WLAPI_EXPORT int WLAPI_CALL WLDRVSupRangeGet(CompatibilityRangeBuffer* Val) { return RangeExport("WLDRVSupRangeGet", 0x0827, Val); }

WLAPI_EXPORT int WLAPI_CALL WLDAISupRangeGet(CompatibilityRangeBuffer* Val) {
    ExportCall call("WLDAISupRangeGet");
    if (const char* failure = RangeHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);
    const CompatibilityRangeBuffer& dai = DaiSupplierRange();
    Val->Role = dai.Role;
    Val->Id = dai.Id;
    Val->Num = dai.Num;
    // Only the first Num entries are copied; later Vbt entries and the header keep the caller's
    // values.
    std::memcpy(Val->Vbt, dai.Vbt, dai.Num * sizeof dai.Vbt[0]);
    return call.Return(WL_SUCCESS);
}

WLAPI_EXPORT int WLAPI_CALL WLDAICompatibilityGet(const CompatibilityRangeBuffer* Val) {
    ExportCall call("WLDAICompatibilityGet");
    // The status is reset before any check, so it reads unchecked whenever this call returns
    // early, and holds the verdict only after every comparison ran.
    CompatibilityStatus = WL_COMPATIBILITY_UNCHECKED;
    if (const char* failure = RangeHeaderFailure(Val)) return call.Return(WL_INVALID_PARAMETER, failure);

    // Each identity gets a prepared header from EmptyIdentity; if any getter fails the call
    // returns WL_DATA_NOT_AVAILABLE before any comparison.
    IdentityBuffer dai = EmptyIdentity();
    if (WLDAIIdentityGet(&dai) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLDAIIdentityGet (&DAI) != WL_SUCCESS");
    LogIdentity("DAI", dai);
    IdentityBuffer drv = EmptyIdentity();
    if (WLDRVIdentityGet(&drv) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLDRVIdentityGet (&DRV) != WL_SUCCESS");
    LogIdentity("DRV", drv);
    IdentityBuffer reg = EmptyIdentity();
    if (WLREGIdentityGet(&reg) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLREGIdentityGet (&REG) != WL_SUCCESS");
    LogIdentity("REG", reg);
    const CompatibilityRangeBuffer& supplier = DaiSupplierRange();
    LogRange("DAI Sup", supplier);

    // All three comparisons run and log even after one fails; any mismatch makes the result
    // WL_INCOMPATIBLE, e.g. a driver identity with minor 43 against the library's 44.
    int result = WL_COMPATIBLE;
    if (WLCompatibilityCheck(Val, &supplier) != WL_COMPATIBLE) {
        WLLog("DAI: Actor - Supplier mismatch\n");
        result = WL_INCOMPATIBLE;
    }
    if (WLIdentityCheck(&dai, &drv) != WL_COMPATIBLE) {
        WLLog("DAI: Dll - Driver mismatch\n");
        result = WL_INCOMPATIBLE;
    }
    if (WLIdentityCheck(&dai, &reg) != WL_COMPATIBLE) {
        WLLog("DAI: Dll - Registry mismatch\n");
        result = WL_INCOMPATIBLE;
    }
    CompatibilityStatus = result;
    WLLog("\n\n");
    WLLog("DAI Compatibility: %s.\n", ResultName(result));
    WLLog("\n\n");
    return call.Return(result);
}

}  // extern "C"
