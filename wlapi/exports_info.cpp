// Information buffers: multi-value records handed to the caller in typed
// buffers, two raw byte blocks, and the two key records.
#include <cstring>
#include <memory>
#include <new>

#include "frame.h"
#include "info_buffers.h"

namespace wlapi {

namespace {

// One typed-buffer read: the worker's name in the trace, the buffer kind and
// the texts of its header checks, and the record with its request length.
struct TypedRead {
    // Trace name of TypedBufferGet's own ExportCall; each export that wraps a read opens a second
    // ExportCall under its own name.
    const char* worker;
    std::uint32_t type;
    const char* typeFailure;
    const char* sizeFailure;
    // Record number written to ltv[1] before the read.
    std::uint16_t record;
    // Value put in the length word ltv[0]: the record word plus the data words, so a read has
    // requestLength - 1 data words; kSupportedRates' 6 gives 5, kDownload's 4 gives 3.
    std::uint16_t requestLength;
};

// A row's requestLength must leave at least as many data words as its fill reads from data.
constexpr TypedRead kSupportedRates{"WLSupportedDataRatesBufferGet", SupportedDataRateBufferType,
                                    "Val->TS.Type != SupportedDataRateBufferType",
                                    "Val->TS.Size != sizeof (SupportedDataRateBuffer)", 0xFDC6, 6};
constexpr TypedRead kDownload{"WLDownloadBufferGet", DownloadBufferType, "Val->TS.Type != DownloadBufferType",
                              "Val->TS.Size != sizeof (DownloadBuffer)", 0xFD01, 4};
constexpr TypedRead kCardProfile{"WLCardProfileBufferGet", CardProfileBufferType,
                                 "Val->TS.Type != CardProfileBufferType", "Val->TS.Size != sizeof (CardProfileBuffer)",
                                 0xFD14, 4};
constexpr TypedRead kQuality{"WLCommunicationsQualityBufferGet", CommunicationsQualityBufferType,
                             "Val->TS.Type != CommunicationsQualityBufferType",
                             "Val->TS.Size != sizeof (CommunicationsQualityBuffer)", 0xFD43, 4};
constexpr TypedRead kScaleThreshold{"WLScaleThresholdBufferGet", ScaleThresholdBufferType,
                                    "Val->TS.Type != ScaleThresholdBufferType",
                                    "Val->TS.Size != sizeof (ScaleThresholdBuffer)", 0xFD46, 7};
constexpr TypedRead kAuthentication{"WLAuthenticationAlgorithmBufferGet", AuthenticationAlgorithmBufferType,
                                    "Val->TS.Type != AuthenticationAlgorithmBufferType",
                                    "Val->TS.Size != sizeof (AuthenticationAlgorithmBuffer)", 0xFD4D, 3};
// Room for 512 bytes of counters.
constexpr TypedRead kTallies{"WLTalliesBufferGet", TalliesBufferType, "Val->TS.Type != TalliesBufferType",
                             "Val->TS.Size != sizeof (TalliesBuffer)", 0xF100, 257};

// Reads the row's record into Val: allocates the work record (WL_NO_MEMORY
// before any check), checks Val's header, reads, and on success lets fill
// take the record (its returned length and its data words). On failure Val
// is untouched.
template <typename Buffer, typename Fill>
int TypedBufferGet(const TypedRead& row, Buffer* Val, Fill fill) {
    ExportCall call(row.worker);
    // requestLength + 1 words, which is ltv[0] plus the requestLength words it counts, all
    // zero-filled by the (); kTallies' 257 gives 258 words, 256 of them data.
    std::unique_ptr<std::uint16_t[]> ltv(new (std::nothrow) std::uint16_t[row.requestLength + 1u]());
    if (!ltv) return call.Return(WL_NO_MEMORY);
    // Checks stop at the first failure, in the order null, type, size, each with its own message.
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Val->TS.Type != row.type) return call.Return(WL_INVALID_PARAMETER, row.typeFailure);
    if (Val->TS.Size != sizeof(Buffer)) return call.Return(WL_INVALID_PARAMETER, row.sizeFailure);
    ltv[0] = row.requestLength;
    ltv[1] = row.record;
    const int result = RecordGet(ltv.get());
    // fill gets ltv[0] as RecordGet left it and the words from ltv[2] on; only kTallies' fill uses
    // that length.
    if (result == WL_SUCCESS) fill(*Val, ltv[0], ltv.get() + 2);
    return call.Return(result);
}

// The plain buffers: the record's data words, in order, one field each.
template <typename Buffer>
int WordsBufferGet(const TypedRead& row, Buffer* Val) {
    return TypedBufferGet(row, Val, [](Buffer& out, std::uint16_t, const std::uint16_t* data) {
        // Element count of Data, fixed at compile time; every element is read from data, so it
        // must fit the row's data words, e.g. 3 for kDownload and 6 for kScaleThreshold.
        constexpr std::size_t kFields = sizeof out.Data / sizeof out.Data[0];
        for (std::size_t i = 0; i < kFields; ++i) out.Data[i] = data[i];
    });
}

// One byte-block read and its minimum size.
struct ByteBlock {
    const char* name;
    std::uint16_t record;
    // Smallest *Size accepted; anything smaller fails with WL_INPUT_BUFFER_INSUFFICIENT before the
    // read, e.g. 11 for kSerialNumber.
    unsigned minimum;
};
constexpr ByteBlock kSerialNumber{"WLNICSerialNumberGet", 0xFD0A, 12};
constexpr ByteBlock kCis{"WLCISGet", 0xFD13, 480};

// This opens the only ExportCall of the call, under row.name, and passes Val and Size on to
// BufferRecordGet once the checks pass.
int ByteBlockGet(const ByteBlock& row, unsigned char* Val, unsigned int* Size) {
    ExportCall call(row.name);
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    if (*Size < row.minimum) return call.Return(WL_INPUT_BUFFER_INSUFFICIENT, SizeBelowMessage(row.minimum));
    return call.Return(BufferRecordGet(row.record, Val, Size));
}

// File-local despite its WL name; WLDefaultKeysSet exports it. Every key is checked before
// anything is built, so one bad Len, e.g. 6, rejects the whole buffer and RecordSet is never
// called.
int WLKeyInfoBufferSet(const KeyInfoBuffer* Val) {
    ExportCall call("WLKeyInfoBufferSet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Val->TS.Type != KeyInfoBufferType) return call.Return(WL_INVALID_PARAMETER, "Val->TS.Type != KeyInfoBufferType");
    if (Val->TS.Size != sizeof(KeyInfoBuffer))
        return call.Return(WL_INVALID_PARAMETER, "Val->TS.Size != sizeof (KeyInfoBuffer)");
    for (const WLKeyData& key : Val->Key) {
        if (key.Len != 0 && key.Len != 5 && key.Len != 13)
            return call.Return(WL_INVALID_PARAMETER, "!( (Key->Len == 0) || (Key->Len == 5) || (Key->Len == 13) )");
    }
    // 34 words filled by BuildDefaultKeysRecord from *Val and handed to RecordSet as built.
    std::uint16_t ltv[34];
    BuildDefaultKeysRecord(*Val, ltv);
    return call.Return(RecordSet(ltv));
}

}  // namespace

}  // namespace wlapi

using namespace wlapi;

extern "C" {

WLAPI_EXPORT int WLAPI_CALL WLSupportedDataRatesGet(SupportedDataRateBuffer* Val) {
    ExportCall call("WLSupportedDataRatesGet");
    // The worker inside traces as WLSupportedDataRatesBufferGet, nested in this call's own frame.
    return call.Return(TypedBufferGet(kSupportedRates, Val,
                                      [](SupportedDataRateBuffer& out, std::uint16_t, const std::uint16_t* data) {
                                          FillSupportedRates(data, out);
                                      }));
}

WLAPI_EXPORT int WLAPI_CALL WLDownloadGet(DownloadBuffer* Val) {
    ExportCall call("WLDownloadGet");
    return call.Return(WordsBufferGet(kDownload, Val));
}

WLAPI_EXPORT int WLAPI_CALL WLCardProfileGet(CardProfileBuffer* Val) {
    ExportCall call("WLCardProfileGet");
    return call.Return(WordsBufferGet(kCardProfile, Val));
}

WLAPI_EXPORT int WLAPI_CALL WLCommunicationsQualityGet(CommunicationsQualityBuffer* Val) {
    ExportCall call("WLCommunicationsQualityGet");
    const int result = TypedBufferGet(kQuality, Val,
                                      [](CommunicationsQualityBuffer& out, std::uint16_t, const std::uint16_t* data) {
                                          FillCommunicationsQuality(data, out);
                                      });
    // A refused buffer is never reported as success.
    if (result == WL_INVALID_PARAMETER || result == WL_NO_MEMORY) return call.Return(result);
    // Success and read failures alike go through ReturnWithPortStatusRule in place of call.Return;
    // Val was filled only when the read succeeded.
    return ReturnWithPortStatusRule(call, result);
}

WLAPI_EXPORT int WLAPI_CALL WLScaleThresholdGet(ScaleThresholdBuffer* Val) {
    ExportCall call("WLScaleThresholdGet");
    return call.Return(WordsBufferGet(kScaleThreshold, Val));
}

WLAPI_EXPORT int WLAPI_CALL WLAuthenticationAlgorithmGet(AuthenticationAlgorithmBuffer* Val) {
    ExportCall call("WLAuthenticationAlgorithmGet");
    return call.Return(WordsBufferGet(kAuthentication, Val));
}

WLAPI_EXPORT int WLAPI_CALL WLTalliesGet(TalliesBuffer* Val) {
    ExportCall call("WLTalliesGet");
    return call.Return(
        TypedBufferGet(kTallies, Val, [](TalliesBuffer& out, std::uint16_t length, const std::uint16_t* data) {
            // FillTallies gets the length RecordGet left in ltv[0] along with up to 256 data
            // words.
            FillTallies(length, data, out);
        }));
}

WLAPI_EXPORT int WLAPI_CALL WLDefaultKeysSet(const KeyInfoBuffer* Val) {
    ExportCall call("WLDefaultKeysSet");
    // The checks and the record building happen in WLKeyInfoBufferSet; this adds the export's own
    // trace frame.
    return call.Return(WLKeyInfoBufferSet(Val));
}

WLAPI_EXPORT int WLAPI_CALL WLNICSerialNumberGet(unsigned char* Val, unsigned int* Size) {
    // No ExportCall here: ByteBlockGet opens it under kSerialNumber's name and demands a *Size of
    // at least 12.
    return ByteBlockGet(kSerialNumber, Val, Size);
}

// ByteBlockGet demands a *Size of at least 480 bytes.
WLAPI_EXPORT int WLAPI_CALL WLCISGet(unsigned char* Val, unsigned int* Size) { return ByteBlockGet(kCis, Val, Size); }

WLAPI_EXPORT int WLAPI_CALL WLEncryptionSet(const char* Val, unsigned int Size) {
    ExportCall call("WLEncryptionSet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    // Size 0 is refused; any other size is taken and copied whole.
    if (Size == 0) return call.Return(WL_INVALID_PARAMETER, "Size == 0");
    // Length word, type word and the Size bytes (the last byte of an odd
    // count lies past the record's words and is not sent).
    const std::size_t words = 2 + Size / 2 + 1;
    // Worked: Size 13 gives 2 + 6 + 1 = 9 words and ltv[0] = 7 (type word plus six data words, 12
    // bytes), with the 13th byte in ltv[8]; Size 10 gives 8 words and ltv[0] = 6, with ltv[7] left
    // zero.
    std::unique_ptr<std::uint16_t[]> ltv(new (std::nothrow) std::uint16_t[words]());
    if (!ltv) return call.Return(WL_NO_MEMORY);
    ltv[0] = static_cast<std::uint16_t>(Size / 2 + 1);
    ltv[1] = 0x0900;
    std::memcpy(ltv.get() + 2, Val, Size);
    // Only the byte count goes to LogKeyMaterial, not the bytes.
    LogKeyMaterial(Size);
    return call.Return(RecordSet(ltv.get()));
}

}  // extern "C"
