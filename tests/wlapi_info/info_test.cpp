// Information buffers: typed reads, the link-quality conversions, tallies,
// the byte blocks and the two key records.
#include <cstring>
#include <functional>

#include "skyvane/build_config.h"

#include "fixture.h"
#include "frame.h"
#include "info_buffers.h"
#include "scan_store.h"
#include "wlapi.h"

namespace wlapi_info {
namespace {

using Words = std::vector<std::uint16_t>;

// The cases fit the level minus 149, held between -102 and -10: 100 gives -49, 48 gives -101, 47
// reaches the floor of -102, 139 reaches the ceiling of -10, and 200 and 65535 stay at -10.
TEST(LevelToDbm, ConvertsAndLimits) {
    const struct {
        std::uint32_t level;
        int dbm;
    } kCases[] = {{0, -102}, {20, -102}, {47, -102}, {48, -101}, {100, -49},
                  {138, -11}, {139, -10}, {200, -10}, {65535, -10}};
    // The level is streamed into the failure message so a failing row names its own input.
    for (const auto& c : kCases) EXPECT_EQ(wlapi::LevelToDbm(c.level), c.dbm) << c.level;
}

// Each test in this fixture runs against a simulator started with the "xp" scenario, so the reads
// below find an adapter behind them.
class InfoBufferTest : public InfoTest {
protected:
    void SetUp() override {
        InfoTest::SetUp();
        StartSim("xp");
    }
};

// Record 0xFD43 holds three words: quality, signal and noise. The category steps between 26 and
// 25, and again between 16 and 15. Quality 10 gives 3 with noise 58 but 2 with noise 70, so the
// category does not depend on quality alone. The dBm fields follow LevelToDbm: signal 120 gives
// -29, and noise 40 falls to the floor of -102.
TEST_F(InfoBufferTest, CommunicationsQualityConvertsLevelsAndCategory) {
    const struct {
        Words record;
        std::uint32_t category;
        int signalDbm, noiseDbm;
    } kCases[] = {
        {{30, 120, 40}, 5, -29, -102}, {{26, 120, 40}, 5, -29, -102}, {{25, 120, 40}, 4, -29, -102},
        {{16, 120, 40}, 4, -29, -102}, {{15, 60, 59}, 3, -89, -90},   {{10, 60, 58}, 3, -89, -91},
        {{10, 60, 70}, 2, -89, -79},   {{2, 60, 60}, 2, -89, -89},    {{1, 60, 40}, 1, -89, -102},
        {{0, 200, 20}, 1, -10, -102},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.record));
        // The record is replaced on each pass, and the buffer is rebuilt, so no case sees the
        // fields that an earlier case left behind.
        Sim().SetRecord(0, 0xFD43, c.record);
        auto buffer = TypedBuffer<CommunicationsQualityBuffer>(CommunicationsQualityBufferType);
        ASSERT_EQ(WLCommunicationsQualityGet(&buffer.value), WL_SUCCESS);
        // The three raw words are copied through unchanged beside their converted values.
        EXPECT_EQ(buffer.value.Quality, c.record[0]);
        EXPECT_EQ(buffer.value.Signal, c.record[1]);
        EXPECT_EQ(buffer.value.Noise, c.record[2]);
        EXPECT_EQ(buffer.value.SignalDbm, c.signalDbm);
        EXPECT_EQ(buffer.value.NoiseDbm, c.noiseDbm);
        EXPECT_EQ(buffer.value.QualityCategory, c.category);
        // TailIntact confirms that nothing was written past the end of the struct.
        EXPECT_TRUE(buffer.TailIntact());
    }
}

TEST_F(InfoBufferTest, CommunicationsQualityFollowsThePortStatusRule) {
    // Every read answers an empty record: the quality read fails, and so does
    // the port status, which turns the call into a success.
    auto faults = Sim().GetFaults(0);
    // With zeroLength set, every record read comes back empty.
    faults.zeroLength = true;
    Sim().SetFaults(0, faults);
    auto buffer = TypedBuffer<CommunicationsQualityBuffer>(CommunicationsQualityBufferType);
    EXPECT_EQ(WLCommunicationsQualityGet(&buffer.value), WL_SUCCESS);
    EXPECT_EQ(LastMessage(), "MACPortStatusGet () == WL_DATA_NOT_AVAILABLE");
    // The call still returns success, but the fields keep the 0xBD fill that the typed buffer
    // starts with.
    EXPECT_EQ(buffer.value.Quality, 0xBDBDBDBDu) << "a failed read leaves the fields";

    // A refused buffer stays refused.
    EXPECT_EQ(WLCommunicationsQualityGet(nullptr), WL_INVALID_PARAMETER);
    // Null is refused by the worker, and the export passes that code on, so the last trace message
    // is the export's own normal return.
    EXPECT_EQ(LastMessage(), "NORMAL RETURN");
}

TEST_F(InfoBufferTest, SupportedRatesDecodeTheRateBytes) {
    // The first word is the count. The rate bytes follow, low byte first: 0x82, 0x16, 0x0B. A set
    // top bit marks a basic rate, and the rest counts half-megabit steps: 0x82 gives Basic 1 and
    // 1.0, 0x16 (22) gives 11.0, and 0x0B (11) gives 5.5.
    Sim().SetRecord(0, 0xFDC6, {3, 0x1682, 0x0B, 0, 0});
    auto buffer = TypedBuffer<SupportedDataRateBuffer>(SupportedDataRateBufferType);
    ASSERT_EQ(WLSupportedDataRatesGet(&buffer.value), WL_SUCCESS);
    EXPECT_EQ(buffer.value.Num, 3u);
    EXPECT_EQ(buffer.value.Rate[0].Basic, 1u);
    EXPECT_EQ(buffer.value.Rate[0].Rate, 1.0);
    EXPECT_EQ(buffer.value.Rate[1].Basic, 0u);
    EXPECT_EQ(buffer.value.Rate[1].Rate, 11.0);
    EXPECT_EQ(buffer.value.Rate[2].Basic, 0u);
    EXPECT_EQ(buffer.value.Rate[2].Rate, 5.5);
    // Only Num entries are written, so entry 3 still holds the 0xBD fill.
    EXPECT_EQ(buffer.value.Rate[3].Basic, 0xBDBDBDBDu) << "entries past the count are left alone";
    EXPECT_TRUE(buffer.TailIntact());

    // A count beyond the eight entries is not passed on to the caller.
    Sim().SetRecord(0, 0xFDC6, {12, 0x8482, 0x160B, 0x8C0C, 0x9812});
    ASSERT_EQ(WLSupportedDataRatesGet(&buffer.value), WL_SUCCESS);
    EXPECT_EQ(buffer.value.Num, 8u);
    EXPECT_EQ(buffer.value.Rate[7].Rate, 12.0);
    EXPECT_EQ(buffer.value.Rate[7].Basic, 1u);
    EXPECT_TRUE(buffer.TailIntact());
}

// The buffers that copy their record's words one field each.
struct WordsRead {
    const char* name;
    std::uint16_t record;
    // Each export is wrapped behind a void pointer, so one loop can drive buffers of different
    // types.
    std::function<int(void*)> call;
    std::uint32_t type;
    std::size_t size;
    // Each record word lands in its own 32-bit field, starting right after the 8-byte type and
    // size header.
    std::size_t fields;
};

// kHeaderCases reuses these calls by index (0 to 3), so reordering this table changes which export
// those rows test.
const WordsRead kWordsReads[] = {
    {"Download", 0xFD01, [](void* b) { return WLDownloadGet(static_cast<DownloadBuffer*>(b)); }, DownloadBufferType,
     sizeof(DownloadBuffer), 3},
    {"CardProfile", 0xFD14, [](void* b) { return WLCardProfileGet(static_cast<CardProfileBuffer*>(b)); },
     CardProfileBufferType, sizeof(CardProfileBuffer), 3},
    {"ScaleThreshold", 0xFD46, [](void* b) { return WLScaleThresholdGet(static_cast<ScaleThresholdBuffer*>(b)); },
     ScaleThresholdBufferType, sizeof(ScaleThresholdBuffer), 6},
    {"AuthenticationAlgorithm", 0xFD4D,
     [](void* b) { return WLAuthenticationAlgorithmGet(static_cast<AuthenticationAlgorithmBuffer*>(b)); },
     AuthenticationAlgorithmBufferType, sizeof(AuthenticationAlgorithmBuffer), 2},
};

TEST_F(InfoBufferTest, WordBuffersCopyTheRecordInOrder) {
    for (const auto& r : kWordsReads) {
        SCOPED_TRACE(r.name);
        Words words;
        // The words take the distinct values 0xA000, 0xA111, 0xA222 and so on, so a field copied
        // out of order shows up.
        for (std::size_t i = 0; i < r.fields; ++i) words.push_back(static_cast<std::uint16_t>(0xA000 + i * 0x111));
        words[0] = 0xFFFF;  // widened without sign
        Sim().SetRecord(0, r.record, words);
        // Sixteen spare 0xBD bytes past the struct catch any write beyond the size in the header.
        std::vector<std::uint8_t> bytes(r.size + 16, 0xBD);
        // The header is two 32-bit words at offset 0: the type, then the size.
        std::uint32_t header[2] = {r.type, static_cast<std::uint32_t>(r.size)};
        std::memcpy(bytes.data(), header, sizeof header);
        ClearTrace();
        ASSERT_EQ(r.call(bytes.data()), WL_SUCCESS);
        std::vector<std::uint32_t> fields(r.fields);
        std::memcpy(fields.data(), bytes.data() + 8, r.fields * 4);
        // Each word must widen without sign extension: 0xFFFF must become 0x0000FFFF, not
        // 0xFFFFFFFF.
        EXPECT_EQ(fields, std::vector<std::uint32_t>(words.begin(), words.end()));
        for (std::size_t i = r.size; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xBD) << "byte " << i;
        char get[16];
        // The trace names a read as "get" followed by the record in four hex digits, and each
        // export must issue exactly one.
        std::snprintf(get, sizeof get, "get %04X", r.record);
        EXPECT_EQ(Count(get), 1u);
    }
}

// Every typed read refuses a null buffer, a wrong kind and a wrong size, in
// that order, before any request.
struct HeaderCase {
    const char* name;
    std::function<int(void*)> call;
    std::uint32_t type;
    std::size_t size;
    // typeText and sizeText are the failing test expressions that the worker's trace line is
    // expected to quote.
    const char* typeText;
    const char* sizeText;
};

// DefaultKeys is a write, yet it goes through the same header checks as the reads.
const HeaderCase kHeaderCases[] = {
    {"SupportedDataRates", [](void* b) { return WLSupportedDataRatesGet(static_cast<SupportedDataRateBuffer*>(b)); },
     SupportedDataRateBufferType, sizeof(SupportedDataRateBuffer), "Val->TS.Type != SupportedDataRateBufferType",
     "Val->TS.Size != sizeof (SupportedDataRateBuffer)"},
    {"Download", kWordsReads[0].call, DownloadBufferType, sizeof(DownloadBuffer), "Val->TS.Type != DownloadBufferType",
     "Val->TS.Size != sizeof (DownloadBuffer)"},
    {"CardProfile", kWordsReads[1].call, CardProfileBufferType, sizeof(CardProfileBuffer),
     "Val->TS.Type != CardProfileBufferType", "Val->TS.Size != sizeof (CardProfileBuffer)"},
    {"CommunicationsQuality",
     [](void* b) { return WLCommunicationsQualityGet(static_cast<CommunicationsQualityBuffer*>(b)); },
     CommunicationsQualityBufferType, sizeof(CommunicationsQualityBuffer),
     "Val->TS.Type != CommunicationsQualityBufferType", "Val->TS.Size != sizeof (CommunicationsQualityBuffer)"},
    {"ScaleThreshold", kWordsReads[2].call, ScaleThresholdBufferType, sizeof(ScaleThresholdBuffer),
     "Val->TS.Type != ScaleThresholdBufferType", "Val->TS.Size != sizeof (ScaleThresholdBuffer)"},
    {"AuthenticationAlgorithm", kWordsReads[3].call, AuthenticationAlgorithmBufferType,
     sizeof(AuthenticationAlgorithmBuffer), "Val->TS.Type != AuthenticationAlgorithmBufferType",
     "Val->TS.Size != sizeof (AuthenticationAlgorithmBuffer)"},
    {"Tallies", [](void* b) { return WLTalliesGet(static_cast<TalliesBuffer*>(b)); }, TalliesBufferType,
     sizeof(TalliesBuffer), "Val->TS.Type != TalliesBufferType", "Val->TS.Size != sizeof (TalliesBuffer)"},
    {"DefaultKeys", [](void* b) { return WLDefaultKeysSet(static_cast<KeyInfoBuffer*>(b)); }, KeyInfoBufferType,
     sizeof(KeyInfoBuffer), "Val->TS.Type != KeyInfoBufferType", "Val->TS.Size != sizeof (KeyInfoBuffer)"},
};

TEST_F(InfoBufferTest, TypedBuffersCheckTheirHeaderBeforeAnyRequest) {
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        // The body is zeroed, so the check at the end can prove that a refused call wrote nothing
        // past the header.
        std::vector<std::uint8_t> bytes(c.size, 0);
        auto setHeader = [&](std::uint32_t type, std::uint32_t size) {
            std::uint32_t header[2] = {type, size};
            std::memcpy(bytes.data(), header, sizeof header);
        };
        ClearTrace();
        EXPECT_EQ(c.call(nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "NORMAL RETURN") << "the export passes the worker's code on";
        // Both the type and the size are wrong here. The next call fixes the type, so the size
        // test is reached on its own.
        setHeader(c.type + 1, static_cast<std::uint32_t>(c.size) - 4);
        EXPECT_EQ(c.call(bytes.data()), WL_INVALID_PARAMETER);
        setHeader(c.type, static_cast<std::uint32_t>(c.size) - 4);
        EXPECT_EQ(c.call(bytes.data()), WL_INVALID_PARAMETER);
        // None of the three refusals may send a request to the driver.
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()), std::vector<std::uint8_t>(c.size - 8, 0));
    }
}

TEST_F(InfoBufferTest, HeaderFailuresNameTheirTestInTheWorkerLine) {
    LogCapture log;
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(c.size, 0);
        // The type is wrong and the size is right, so only the type test can fail. The second call
        // below reverses this.
        std::uint32_t header[2] = {c.type + 1, static_cast<std::uint32_t>(c.size)};
        std::memcpy(bytes.data(), header, sizeof header);
        c.call(bytes.data());
        header[0] = c.type;
        header[1] = static_cast<std::uint32_t>(c.size + 4);
        std::memcpy(bytes.data(), header, sizeof header);
        c.call(bytes.data());
        const std::string text = log.Text();
        // The worker line quotes the failing test in brackets, then gives the code by name, in hex
        // and in decimal; 0x2329 is 9001.
        EXPECT_NE(text.find(std::string("returned [") + c.typeText + "] (WL_INVALID_PARAMETER, 0x2329, 9001)"),
                  std::string::npos);
        EXPECT_NE(text.find(std::string("returned [") + c.sizeText + "] (WL_INVALID_PARAMETER, 0x2329, 9001)"),
                  std::string::npos);
    }
}

TEST_F(InfoBufferTest, WorkersTraceUnderTheirOwnNames) {
    LogCapture log;
    auto buffer = TypedBuffer<CardProfileBuffer>(CardProfileBufferType);
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    ASSERT_EQ(WLCardProfileGet(&buffer.value), WL_SUCCESS);
    const std::string text = log.Text();
    // The expected block must appear unbroken: the export enters, then its worker named with
    // BufferGet, a single uil_get_info call, then the worker returns before the export does.
    const std::string expected =
        "\n>>> entering WLCardProfileGet ***\n"
        "\n>>> entering WLCardProfileBufferGet ***\n"
        "uil <uil_get_info> returned (0x0, 0)\n"
        "\n<<< function <WLCardProfileBufferGet> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)\n"
        "\n<<< function <WLCardProfileGet> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(InfoBufferTest, TalliesOfAnyLengthFillOnlyWholeCounters) {
    const struct {
        std::size_t dataWords;
        std::size_t counters;
    } kCases[] = {{42, 21}, {41, 20}, {1, 0}, {2, 1}, {56, 28}, {60, 28}, {256, 28}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dataWords);
        Words words(c.dataWords);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i + 1);
        Sim().SetRecord(0, 0xF100, words);
        auto buffer = TypedBuffer<TalliesBuffer>(TalliesBufferType);
        ASSERT_EQ(WLTalliesGet(&buffer.value), WL_SUCCESS);
        for (std::size_t i = 0; i < 28; ++i) {
            // Counter i packs data word 2i+1 into its low half and word 2i+2 into its high half,
            // so counter 0 is 1 | 2 << 16. An odd trailing word is dropped: 41 words give 20
            // counters. Anything past 56 words is cut to 28 counters.
            const std::uint32_t expected = i < c.counters ? (2 * i + 1) | (2 * i + 2) << 16 : 0xBDBDBDBDu;
            ASSERT_EQ(buffer.value.Counter[i], expected) << "counter " << i;
        }
        EXPECT_TRUE(buffer.TailIntact());
    }
}

TEST_F(InfoBufferTest, TalliesRefuseAShortBuffer) {
    // A size of 116 bytes is the 8-byte header plus 27 four-byte counters, one short of the 28 the
    // read fills.
    auto buffer = TypedBuffer<TalliesBuffer>(TalliesBufferType, 116);
    ClearTrace();
    EXPECT_EQ(WLTalliesGet(&buffer.value), WL_INVALID_PARAMETER);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(InfoBufferTest, ReadFailuresLeaveTheBufferAlone) {
    auto faults = Sim().GetFaults(0);
    // Empty records make both reads fail. Unlike the quality read, these report
    // WL_DATA_NOT_AVAILABLE to the caller.
    faults.zeroLength = true;
    Sim().SetFaults(0, faults);
    auto tallies = TypedBuffer<TalliesBuffer>(TalliesBufferType);
    EXPECT_EQ(WLTalliesGet(&tallies.value), WL_DATA_NOT_AVAILABLE);
    auto rates = TypedBuffer<SupportedDataRateBuffer>(SupportedDataRateBufferType);
    EXPECT_EQ(WLSupportedDataRatesGet(&rates.value), WL_DATA_NOT_AVAILABLE);
    // One run of 0xBD serves both comparisons, to prove that neither failed read touched its
    // buffer.
    const std::vector<std::uint8_t> sentinel(sizeof(SupportedDataRateBuffer), 0xBD);
    EXPECT_EQ(std::memcmp(&tallies.value.Counter, sentinel.data(), sizeof tallies.value.Counter), 0);
    EXPECT_EQ(std::memcmp(&rates.value.Num, sentinel.data(), 136), 0);
}

// Builds a key buffer with a valid header and zero-filled slots. Len is set apart from the text,
// so a test can claim a length that the text does not have. At most 32 text bytes are copied per
// slot. Callers must pass no more entries than Key holds.
KeyInfoBuffer Keys(std::initializer_list<std::pair<std::uint32_t, std::string>> keys) {
    KeyInfoBuffer k{};
    k.TS.Type = KeyInfoBufferType;
    k.TS.Size = sizeof k;
    std::size_t i = 0;
    for (const auto& [len, text] : keys) {
        k.Key[i].Len = len;
        std::memcpy(k.Key[i].Data, text.data(), std::min<std::size_t>(text.size(), 32));
        ++i;
    }
    return k;
}

TEST_F(InfoBufferTest, DefaultKeysAreWrittenWithoutApplyAndNeverLogged) {
    LogCapture log;
    const KeyInfoBuffer keys =
        Keys({{0, ""}, {5, "Apple"}, {13, "BananaSplit13"}, {13, "Cherry-Tart-X"}});
    ClearTrace();
    ASSERT_EQ(WLDefaultKeysSet(&keys), WL_SUCCESS);
    auto requests = Requests();
    // The keys go out as one write to record 0xFCB0, with no action 128 after it.
    EXPECT_EQ(Count("put FCB0"), 1u);
    EXPECT_EQ(Count("action 128"), 0u);
    // The driver keeps the key bytes to itself; read them off the request.
    const auto trace = Sim().Trace();
    const sim::TraceEntry* put = nullptr;
    for (const auto& e : trace)
        if (e.function == sim::kFnPutInfo && e.type == 0xFCB0) put = &e;
    ASSERT_NE(put, nullptr);
    // Four 16-byte slots make 64 bytes, or 32 words; the length of 33 counts one word more.
    EXPECT_EQ(put->length, 33);
    // The record data starts 12 bytes into the request. Padding it to 64 keeps the slot reads in
    // range if the request is short.
    std::vector<std::uint8_t> data(put->request.begin() + 12, put->request.end());
    data.resize(64, 0);
    // Each slot is a 2-byte little-endian length followed by 14 key bytes, so a 13-byte key leaves
    // one zero at the end of its slot.
    auto key = [&](int k) { return std::string(data.begin() + 16 * k + 2, data.begin() + 16 * k + 16); };
    auto len = [&](int k) { return data[16 * k] | data[16 * k + 1] << 8; };
    EXPECT_EQ(len(0), 0);
    EXPECT_EQ(len(1), 5);
    EXPECT_EQ(len(2), 13);
    EXPECT_EQ(len(3), 13);
    EXPECT_EQ(key(0), std::string(14, '\0'));
    EXPECT_EQ(key(1), std::string("Apple") + std::string(9, '\0')) << "zero-filled after the key";
    EXPECT_EQ(key(2), std::string("BananaSplit13") + '\0');
    EXPECT_EQ(key(3), std::string("Cherry-Tart-X") + '\0');
    const std::string text = log.Text();
    // No key text may appear anywhere in the captured log.
    for (const char* secret : {"Apple", "BananaSplit", "Cherry"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(InfoBufferTest, DefaultKeysRefuseAnyOddLength) {
    // The accepted lengths seen here are 0, 5 and 13. Each length in this list is refused, even
    // when it sits in the second slot, before any request is made.
    for (std::uint32_t bad : {1u, 10u, 14u, 32u, 0xFFFFFFFFu}) {
        KeyInfoBuffer keys = Keys({{5, "Apple"}, {bad, "x"}, {13, "BananaSplit13"}, {0, ""}});
        ClearTrace();
        EXPECT_EQ(WLDefaultKeysSet(&keys), WL_INVALID_PARAMETER) << bad;
        EXPECT_TRUE(Requests().empty());
    }
}

TEST_F(InfoBufferTest, ByteBlocksCheckSizesAndCopy) {
    struct {
        const char* name;
        std::function<int(unsigned char*, unsigned*)> call;
        unsigned minimum;
        std::uint16_t record;
    } const kBlocks[] = {{"serial", WLNICSerialNumberGet, 12, 0xFD0A}, {"cis", WLCISGet, 480, 0xFD13}};
    for (const auto& b : kBlocks) {
        SCOPED_TRACE(b.name);
        std::vector<unsigned char> buffer(b.minimum + 32, 0xBD);
        unsigned size = b.minimum - 1;
        ClearTrace();
        // One byte under the minimum is refused, and the message quotes the minimum.
        EXPECT_EQ(b.call(buffer.data(), &size), WL_INPUT_BUFFER_INSUFFICIENT);
        EXPECT_EQ(LastMessage(), "*Size < " + std::to_string(b.minimum));
        EXPECT_EQ(b.call(buffer.data(), nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Size == NULL");
        EXPECT_EQ(b.call(nullptr, &size), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
        EXPECT_TRUE(Requests().empty());

        // The record is filled with exactly minimum bytes (minimum / 2 words) of varying content.
        Words words(b.minimum / 2);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x4130 + i % 10);
        Sim().SetRecord(0, b.record, words);
        // One spare byte gives room for the NUL. On success, size is rewritten to the byte count,
        // without the NUL.
        size = b.minimum + 1;
        ASSERT_EQ(b.call(buffer.data(), &size), WL_SUCCESS);
        EXPECT_EQ(size, b.minimum);
        EXPECT_EQ(std::memcmp(buffer.data(), words.data(), b.minimum), 0);
        EXPECT_EQ(buffer[b.minimum], 0) << "a NUL follows when there is room";
        // Only the byte at minimum receives the NUL; the byte after it keeps its fill.
        EXPECT_EQ(buffer[b.minimum + 1], 0xBD);
    }
}

TEST_F(InfoBufferTest, EncryptionTextTravelsAsRecord0900AndStaysOutOfTheLog) {
    LogCapture log;
    // A key block the driver accepts: tag, transmit key 1, encryption on,
    // the default-keys record with one 5-byte key.
    std::array<std::uint8_t, sim::kKeyBlockSize> block{};
    std::memcpy(block.data(), SKYVANE_KEY_BLOCK_TAG, 4);
    block[4] = 1;
    block[6] = 1;
    block[8] = 33;
    block[10] = 0xB0;
    block[11] = 0xFC;
    block[12] = 5;
    std::memcpy(&block[14], "SeCrE", 5);
    const std::string text = sim::EncodeKeyBlock(block);
    ASSERT_EQ(text.size(), 102u);
    ClearTrace();
    // The size of 103 passes the 102 characters of text plus the terminating NUL.
    ASSERT_EQ(WLEncryptionSet(text.c_str(), 103), WL_SUCCESS);
    const auto trace = Sim().Trace();
    const sim::TraceEntry* put = nullptr;
    for (const auto& e : trace)
        if (e.function == sim::kFnPutInfo && e.type == 0x0900) put = &e;
    ASSERT_NE(put, nullptr);
    // The 102 text bytes are 51 words; the record's length is 52.
    EXPECT_EQ(put->length, 52);
    ASSERT_GE(put->request.size(), 12u + 102u);
    // The encoded text is carried verbatim in the request, starting at byte 12.
    EXPECT_EQ(std::string(put->request.begin() + 12, put->request.begin() + 12 + 102), text);
    const std::string logged = log.Text();
    // Even the first 16 characters of the text must stay out of the log. The log shows the size
    // and a placeholder instead.
    EXPECT_EQ(logged.find(text.substr(0, 16)), std::string::npos);
    // Record 0xFCB1 reading 1 shows that the simulator accepted the block.
    EXPECT_EQ(Sim().Record(0, 0xFCB1), std::vector<std::uint16_t>{1}) << "the driver took the keys";
    EXPECT_NE(logged.find("String of size <103> has value <(key material not logged)>"), std::string::npos) << logged;

    // A size of 0 and a null pointer are each refused with their own message.
    EXPECT_EQ(WLEncryptionSet(text.c_str(), 0), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Size == 0");
    EXPECT_EQ(WLEncryptionSet(nullptr, 103), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
}

TEST_F(InfoBufferTest, WithoutAnAdapterReadsFailAndWritesAreRefused) {
    // Dropping the simulator leaves no adapter. Reads then report no data, and writes report that
    // nothing can be written.
    sim_.reset();
    auto buffer = TypedBuffer<DownloadBuffer>(DownloadBufferType);
    EXPECT_EQ(WLDownloadGet(&buffer.value), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(buffer.value.Data[0], 0xBDBDBDBDu);
    const KeyInfoBuffer keys = Keys({{5, "Apple"}});
    EXPECT_EQ(WLDefaultKeysSet(&keys), WL_DATA_NOT_WRITEABLE);
    EXPECT_EQ(WLEncryptionSet("abc", 3), WL_DATA_NOT_WRITEABLE);
    EXPECT_FALSE(wlapi::Connected);
}

}  // namespace
}  // namespace wlapi_info
