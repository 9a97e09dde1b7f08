// Identities, compatibility ranges and the library's compatibility verdict.
#include <cstring>

#include "fixture.h"
#include "frame.h"
#include "identity.h"
#include "wlapi.h"

namespace wlapi_info {
namespace {

using Words = std::vector<std::uint16_t>;

// The buffer is zeroed and then its four value fields are set to fill. The default is the same
// sentinel Guarded uses, so a field left untouched by an export is easy to see.
IdentityBuffer Identity(std::uint32_t fill = 0xBDBDBDBD) {
    IdentityBuffer id;
    std::memset(&id, 0, sizeof id);
    id.TS.Type = IdentityBufferType;
    id.TS.Size = sizeof id;
    id.ComponentId = id.Variant = id.Major = id.Minor = fill;
    return id;
}

// A valid actor range with one entry, Id 7 and variant, bottom and top all 1. These are the same
// numbers the library's own supplier range reports, though under the actor role.
CompatibilityRangeBuffer ActorRange() {
    CompatibilityRangeBuffer r;
    std::memset(&r, 0, sizeof r);
    r.TS.Type = CompatibilityRangeBufferType;
    r.TS.Size = sizeof r;
    r.Role = COMP_ROLE_ACT;
    r.Id = 7;
    r.Num = 1;
    r.Vbt[0] = {1, 1, 1};
    return r;
}

std::vector<std::uint32_t> Fields(const IdentityBuffer& id) { return {id.ComponentId, id.Variant, id.Major, id.Minor}; }

class IdentityTest : public InfoTest {
protected:
    // Unlike StartSim, the test can edit the loaded "xp" scenario before the simulator starts.
    sim::Simulator& StartWith(void (*change)(sim::Scenario&)) {
        std::string error;
        auto s = sim::LoadScenario("xp", &error);
        if (!s) throw std::runtime_error(error);
        change(*s);
        sim_ = sim::InProcessSim::Start(std::move(*s), &error);
        if (!sim_) throw std::runtime_error(error);
        return sim_->sim();
    }
};

// No simulator is started: 48, 1, 7, 44 is the library's own identity.
TEST_F(IdentityTest, LibraryIdentityNeedsNoDriver) {
    IdentityBuffer id = Identity();
    ASSERT_EQ(WLDAIIdentityGet(&id), WL_SUCCESS);
    EXPECT_EQ(Fields(id), (std::vector<std::uint32_t>{48, 1, 7, 44}));
}

// For every identity export, a wrong type, a short size and a null buffer are all rejected before
// any driver request is made. The sentinel in ComponentId shows nothing was written.
TEST_F(IdentityTest, IdentityBuffersAreCheckedFirst) {
    StartSim();
    using Get = int (*)(IdentityBuffer*);
    const Get kGets[] = {WLPRIIdentityGet, WLNICIdentityGet, WLSTAIdentityGet, WLDRVIdentityGet, WLDAIIdentityGet,
                         WLREGIdentityGet};
    for (Get get : kGets) {
        ClearTrace();
        IdentityBuffer id = Identity();
        id.TS.Type = 3;
        EXPECT_EQ(get(&id), WL_INVALID_PARAMETER);
        id.TS.Type = IdentityBufferType;
        id.TS.Size = 20;
        EXPECT_EQ(get(&id), WL_INVALID_PARAMETER);
        EXPECT_EQ(get(nullptr), WL_INVALID_PARAMETER);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(id.ComponentId, 0xBDBDBDBDu);
    }
    // The log names the shared check WLIdentityBufferGet and the failed size condition.
    LogCapture log;
    IdentityBuffer id = Identity();
    id.TS.Size = 20;
    WLDRVIdentityGet(&id);
    EXPECT_NE(log.Text().find("<<< function <WLIdentityBufferGet> returned [Val->TS.Size != sizeof (IdentityBuffer)]"),
              std::string::npos);
}

TEST_F(IdentityTest, DriverIdentitiesComeFromTheirRecords) {
    sim::Simulator& s = StartSim();
    const struct {
        int (*get)(IdentityBuffer*);
        std::uint16_t record;
    } kReads[] = {{WLPRIIdentityGet, 0xFD02}, {WLNICIdentityGet, 0xFD0B}, {WLSTAIdentityGet, 0xFD20},
                  {WLDRVIdentityGet, 0x0826}};
    for (const auto& r : kReads) {
        SCOPED_TRACE(r.record);
        // The four record words land in ComponentId, Variant, Major and Minor, in that order.
        s.SetRecord(0, r.record, {0xFFFE, 2, 0x8001, 44});
        IdentityBuffer id = Identity();
        ASSERT_EQ(r.get(&id), WL_SUCCESS);
        EXPECT_EQ(Fields(id), (std::vector<std::uint32_t>{0xFFFE, 2, 0x8001, 44}));
    }
    // With the simulator gone, the driver read fails and the buffer keeps its sentinel.
    sim_.reset();
    IdentityBuffer id = Identity();
    EXPECT_EQ(WLDRVIdentityGet(&id), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(id.Major, 0xBDBDBDBDu) << "a failed read leaves the buffer";
}

// The registry identity keeps the caller's ComponentId (1234) and takes variant, major and minor
// from the scenario's driver values. As a side effect it loads the profile names.
TEST_F(IdentityTest, RegistryIdentityReloadsTheProfilesAndKeepsTheComponentId) {
    StartWith([](sim::Scenario& s) {
        s.adapters[0].driverVariant = 52;
        s.adapters[0].driverMajor = 6;
        s.adapters[0].driverMinor = 12;
    });
    IdentityBuffer id = Identity(0xBDBDBDBD);
    id.ComponentId = 1234;
    ASSERT_EQ(WLREGIdentityGet(&id), WL_SUCCESS);
    EXPECT_EQ(Fields(id), (std::vector<std::uint32_t>{1234, 52, 6, 12}));
    unsigned first = 0;
    ASSERT_EQ(WLFirstProfileHandleGet(&first), WL_SUCCESS) << "the profile names are loaded";
    EXPECT_EQ(first, 1u);
}

TEST_F(IdentityTest, RangeRecordsOfEveryLength) {
    sim::Simulator& s = StartSim();
    // A range record is Role, Id and then one Variant, Bottom, Top triple per entry. Here that is
    // role 1, Id 7 and 20 triples, 62 words.
    Words twenty = {1, 7};
    for (int i = 0; i < 20; ++i) twenty.insert(twenty.end(), {static_cast<std::uint16_t>(i), 1, 255});
    Words twentyOne = twenty;
    // A 21st triple makes 65 words, one entry more than the buffer holds.
    twentyOne.insert(twentyOne.end(), {21, 1, 2});
    const struct {
        const char* name;
        Words record;
        int result;
        const char* message;  // the message of the last internal exit line
        std::uint32_t num;
    } kCases[] = {
        {"one entry", {0, 4, 1, 1, 1}, WL_SUCCESS, nullptr, 1},
        {"twenty entries", twenty, WL_SUCCESS, nullptr, 20},
        {"no entries", {0, 4}, WL_INVALID_PARAMETER, "!INTERVAL (1, <=, Val->Num, <=, MAX_NUM_VARIANTS)", 0},
        {"shorter than Role and Id", {0}, WL_INVALID_PARAMETER, "!INTERVAL (1, <=, Val->Num, <=, MAX_NUM_VARIANTS)",
         0x2AAAAAAA},
        // Longer than asked for: the driver answers UIL_ERR_LEN, a failed read.
        {"twenty-one entries", twentyOne, WL_DATA_NOT_AVAILABLE, nullptr, 0xBDBDBDBD},
        {"role 2", {2, 4, 1, 1, 1}, WL_INVALID_PARAMETER,
         "!((Val->Role == COMP_ROLE_SUPL) || (Val->Role == COMP_ROLE_ACT))", 1},
        {"variant 100", {0, 4, 100, 1, 1}, WL_INVALID_PARAMETER, "!INTERVAL (0, <=, Vbt->Variant, <=, 99)", 1},
        {"bottom 0", {0, 4, 1, 0, 1}, WL_INVALID_PARAMETER, "!INTERVAL (1, <=, Vbt->Bottom, <=, 255)", 1},
        {"top 256", {0, 4, 1, 1, 256}, WL_INVALID_PARAMETER, "!INTERVAL (1, <=, Vbt->Top, <=, 255)", 1},
        {"top below bottom", {0, 4, 1, 3, 2}, WL_INVALID_PARAMETER, "!(Vbt->Top >= Vbt->Bottom)", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s.SetRecord(0, 0xFD21, c.record);
        // Only the header is set, so every other byte, including the tail, holds the 0xBD
        // sentinel.
        Guarded<CompatibilityRangeBuffer> range;
        range.value.TS.Type = CompatibilityRangeBufferType;
        range.value.TS.Size = sizeof(CompatibilityRangeBuffer);
        LogCapture log;
        EXPECT_EQ(WLSTASupRangeGet(&range.value), c.result);
        // Num is checked even on failure, to pin down what each failing export leaves in the
        // buffer.
        EXPECT_EQ(range.value.Num, c.num);
        // No record length, not even the 21-entry one, may write past the buffer.
        EXPECT_TRUE(range.TailIntact());
        if (c.result == WL_SUCCESS) {
            EXPECT_EQ(range.value.Role, c.record[0]);
            EXPECT_EQ(range.value.Id, c.record[1]);
            // The last entry's Top is word 2 + 3·num − 1. For 20 entries that is word 61, holding
            // 255; for one entry it is word 4, holding 1.
            EXPECT_EQ(range.value.Vbt[c.num - 1].Top, c.record[2 + 3 * c.num - 1]);
        } else if (c.message != nullptr) {
            // Each validation failure must name its exact failed condition in the log.
            EXPECT_NE(log.Text().find(std::string("returned [") + c.message + "] (WL_INVALID_PARAMETER"),
                      std::string::npos)
                << log.Text();
        }
    }
}

// Each range export reads its own record. Id is set to the record's low byte, for example 0x21 for
// 0xFD21, so a read of the wrong record shows up.
TEST_F(IdentityTest, EveryRangeExportReadsItsRecord) {
    sim::Simulator& s = StartSim();
    const struct {
        int (*get)(CompatibilityRangeBuffer*);
        std::uint16_t record;
    } kReads[] = {{WLPRISupRangeGet, 0xFD03},  {WLCFIActRangesPRIGet, 0xFD04}, {WLMFISupRangeGet, 0xFD0C},
                  {WLCFISupRangeGet, 0xFD0D},  {WLSTASupRangeGet, 0xFD21},     {WLMFIActRangesGet, 0xFD22},
                  {WLCFIActRangesSTAGet, 0xFD23}, {WLDRVSupRangeGet, 0x0827}};
    for (const auto& r : kReads) {
        SCOPED_TRACE(r.record);
        // Variant 48 keeps the driver's own range acceptable to the connect.
        s.SetRecord(0, r.record, {1, static_cast<std::uint16_t>(r.record & 0xFF), 48, 2, 9});
        CompatibilityRangeBuffer range = ActorRange();
        ASSERT_EQ(r.get(&range), WL_SUCCESS);
        EXPECT_EQ(range.Id, r.record & 0xFFu);
        EXPECT_EQ(range.Vbt[0].Variant, 48);
        EXPECT_EQ(range.Vbt[0].Bottom, 2);
        EXPECT_EQ(range.Vbt[0].Top, 9);
    }
}

// The supplier range comes from the library itself, with no driver started. A wrong size is still
// rejected.
TEST_F(IdentityTest, LibrarySupplierRange) {
    Guarded<CompatibilityRangeBuffer> range;
    range.value.TS.Type = CompatibilityRangeBufferType;
    range.value.TS.Size = sizeof(CompatibilityRangeBuffer);
    ASSERT_EQ(WLDAISupRangeGet(&range.value), WL_SUCCESS);
    EXPECT_EQ(range.value.Role, static_cast<std::uint32_t>(COMP_ROLE_SUPL));
    EXPECT_EQ(range.value.Id, 7u);
    EXPECT_EQ(range.value.Num, 1u);
    EXPECT_EQ(range.value.Vbt[0].Variant, 1);
    EXPECT_EQ(range.value.Vbt[0].Bottom, 1);
    EXPECT_EQ(range.value.Vbt[0].Top, 1);
    EXPECT_EQ(range.value.Vbt[1].Variant, static_cast<std::int32_t>(0xBDBDBDBD)) << "only Num entries are copied";
    range.value.TS.Size = 256;
    EXPECT_EQ(WLDAISupRangeGet(&range.value), WL_INVALID_PARAMETER);
}

// ComponentId and Variant differ, but only Major and Minor are compared.
TEST(IdentityCheck, ComparesVersionsOnly) {
    IdentityBuffer a = Identity(0), b = Identity(0);
    a.ComponentId = 48, a.Variant = 1, a.Major = 7, a.Minor = 44;
    b.ComponentId = 52, b.Variant = 9, b.Major = 7, b.Minor = 44;
    EXPECT_EQ(wlapi::WLIdentityCheck(&a, &b), WL_COMPATIBLE);
    b.Minor = 43;
    EXPECT_EQ(wlapi::WLIdentityCheck(&a, &b), WL_INCOMPATIBLE);
    EXPECT_EQ(std::string(wlapi::ReturnString()).find("[Id1->Minor != Id2->Minor]") != std::string::npos, true);
    // With Major and Minor both differing, the message names Major, so Major is tested first.
    b.Major = 6;
    EXPECT_EQ(wlapi::WLIdentityCheck(&a, &b), WL_INCOMPATIBLE);
    EXPECT_NE(std::string(wlapi::ReturnString()).find("[Id1->Major != Id2->Major]"), std::string::npos);
    b.TS.Size = 20;
    EXPECT_EQ(wlapi::WLIdentityCheck(&a, &b), WL_INVALID_PARAMETER);
    EXPECT_NE(std::string(wlapi::ReturnString()).find("[Id2->TS.Size != sizeof (IdentityBuffer)]"), std::string::npos);
    EXPECT_EQ(wlapi::WLIdentityCheck(nullptr, &b), WL_INVALID_PARAMETER);
    EXPECT_NE(std::string(wlapi::ReturnString()).find("[Id1 == NULL]"), std::string::npos);
}

// Two valid ranges are compatible even when their entries do not overlap. Only a malformed range
// changes the result.
TEST(CompatibilityCheck, ValidRangesAreCompatibleWhateverTheyHold) {
    CompatibilityRangeBuffer act = ActorRange(), sup = ActorRange();
    act.Vbt[0] = {99, 200, 255};
    EXPECT_EQ(wlapi::WLCompatibilityCheck(&act, &sup), WL_COMPATIBLE);
    sup.Role = 2;
    EXPECT_EQ(wlapi::WLCompatibilityCheck(&act, &sup), WL_INVALID_PARAMETER);
    EXPECT_NE(std::string(wlapi::ReturnString())
                  .find("[CompatibilityRangeBufferToLtv (&sup, SupBuf) != WL_SUCCESS]"),
              std::string::npos);
}

// The verdict, its log lines and the status the log's first line shows.
class CompatibilityTest : public IdentityTest {};

// The driver's component and variant differ from the library's, and the registry variant is 3.
// Only major 7 and minor 44 must match.
TEST_F(CompatibilityTest, MatchingPartsAreCompatibleAndTheLogSaysWhy) {
    StartWith([](sim::Scenario& s) {
        s.adapters[0].identity = {52, 9, 7, 44};  // component and variant do not matter
        s.adapters[0].driverVariant = 3;
    });
    const CompatibilityRangeBuffer actor = ActorRange();
    std::string text;
    {
        LogCapture log;
        EXPECT_EQ(WLDAICompatibilityGet(&actor), WL_COMPATIBLE);
        text = log.Text();
    }
    EXPECT_EQ(wlapi::CompatibilityStatus, WL_COMPATIBLE);
    const char* kOrder[] = {
        ">>> DAI COMPATIBILITY: current status is WL_COMPATIBILITY_UNCHECKED.\n",
        "\n>>> entering WLDAICompatibilityGet ***\n",
        "\n>>> entering WLDAIIdentityGet ***\n",
        "DAI Identity: (C, V, M, m) = (48, 1, 7, 44)\n",
        "\n>>> entering WLDRVIdentityGet ***\n",
        "DRV Identity: (C, V, M, m) = (52, 9, 7, 44)\n",
        "\n>>> entering WLREGIdentityGet ***\n",
        "\n>>> entering WLInitializeProfiles ***\n",
        "REG Identity: (C, V, M, m) = (0, 3, 7, 44)\n",
        "DAI Sup Range:\nRole 0, Id 7\n0: Variant 1, Bottom 1, Top 1\n",
        "\n>>> entering WLCompatibilityCheck ***\n",
        "\n>>> entering WLIdentityCheck ***\n",
        "\n\nDAI Compatibility: WL_COMPATIBLE.\n\n\n",
        "\n<<< function <WLDAICompatibilityGet> returned [NORMAL RETURN] (WL_COMPATIBLE, 0x2332, 9010)\n",
    };
    // Each line is searched from where the previous one was found, so the log must hold them in
    // this order.
    std::size_t at = 0;
    for (const char* line : kOrder) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n---\n" << text;
    }
    // A compatible verdict logs no mismatch line at all.
    EXPECT_EQ(text.find("mismatch"), std::string::npos);

    // The next log run opens with the status the check left.
    LogCapture next;
    IdentityBuffer id = Identity();
    WLDAIIdentityGet(&id);
    EXPECT_NE(next.Text().find(">>> DAI COMPATIBILITY: current status is WL_COMPATIBLE.\n"), std::string::npos);
}

// mismatches lists the mismatch lines expected, in log order. badActor corrupts the actor range as
// well.
struct MismatchCase {
    const char* name;
    void (*change)(sim::Scenario&);
    bool badActor;
    std::vector<const char*> mismatches;
};

class MismatchTest : public IdentityTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(MismatchTest, EveryMismatchIsLoggedAndAllChecksRun) {
    const MismatchCase& c = GetParam();
    StartWith(c.change);
    CompatibilityRangeBuffer actor = ActorRange();
    // Variant 100 is outside 0–99, which makes the actor range malformed.
    if (c.badActor) actor.Vbt[0].Variant = 100;
    LogCapture log;
    EXPECT_EQ(WLDAICompatibilityGet(&actor), WL_INCOMPATIBLE);
    EXPECT_EQ(wlapi::CompatibilityStatus, WL_INCOMPATIBLE);
    const std::string text = log.Text();
    std::size_t at = 0;
    for (const char* line : c.mismatches) {
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    auto occurrences = [&](const char* what) {
        std::size_t n = 0;
        // Counts every occurrence, resuming one character past each hit.
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    // Exactly the listed mismatches appear, no more.
    EXPECT_EQ(occurrences("mismatch"), c.mismatches.size());
    EXPECT_EQ(occurrences(">>> entering WLIdentityCheck"), 2u) << "both identity checks run";
    EXPECT_NE(text.find("DAI Compatibility: WL_INCOMPATIBLE.\n"), std::string::npos);
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MismatchTest,
    ::testing::Values(
        MismatchCase{"RegistryMinor", [](sim::Scenario& s) { s.adapters[0].driverMinor = 43; }, false,
                     {"DAI: Dll - Registry mismatch\n"}},
        MismatchCase{"DriverMajor", [](sim::Scenario& s) { s.adapters[0].identity.major = 8; }, false,
                     {"DAI: Dll - Driver mismatch\n"}},
        MismatchCase{"Everything",
                     [](sim::Scenario& s) {
                         // Driver minor 45 differs from the library's 44, and registry major 6
                         // from its 7. Together with the bad actor, all three checks fail.
                         s.adapters[0].identity.minor = 45;
                         s.adapters[0].driverMajor = 6;
                     },
                     true,
                     {"DAI: Actor - Supplier mismatch\n", "DAI: Dll - Driver mismatch\n",
                      "DAI: Dll - Registry mismatch\n"}}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// A malformed actor range is not reported as an invalid parameter. It yields WL_INCOMPATIBLE and
// is logged as an actor–supplier mismatch.
TEST_F(CompatibilityTest, MalformedActorRangesAreIncompatible) {
    StartSim();
    const struct {
        const char* name;
        void (*change)(CompatibilityRangeBuffer&);
    } kCases[] = {
        {"Num 0", [](CompatibilityRangeBuffer& r) { r.Num = 0; }},
        {"Num 21", [](CompatibilityRangeBuffer& r) { r.Num = 21; }},
        {"Role 2", [](CompatibilityRangeBuffer& r) { r.Role = 2; }},
        {"Variant 100", [](CompatibilityRangeBuffer& r) { r.Vbt[0].Variant = 100; }},
        {"Variant -1", [](CompatibilityRangeBuffer& r) { r.Vbt[0].Variant = -1; }},
        {"Bottom 0", [](CompatibilityRangeBuffer& r) { r.Vbt[0].Bottom = 0; }},
        {"Top below Bottom", [](CompatibilityRangeBuffer& r) { r.Vbt[0] = {1, 5, 4}; }},
        {"bad second entry", [](CompatibilityRangeBuffer& r) {
             // The faulty Top of 256 is in the second entry, so it is checked only because Num is
             // raised to 2.
             r.Num = 2;
             r.Vbt[1] = {1, 1, 256};
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CompatibilityRangeBuffer actor = ActorRange();
        c.change(actor);
        LogCapture log;
        EXPECT_EQ(WLDAICompatibilityGet(&actor), WL_INCOMPATIBLE);
        EXPECT_NE(log.Text().find("DAI: Actor - Supplier mismatch\n"), std::string::npos);
    }
}

// A failure before the verdict resets the status to unchecked rather than keeping the last
// verdict.
TEST_F(CompatibilityTest, FailuresBeforeTheVerdictLeaveTheStatusUnchecked) {
    StartSim();
    const CompatibilityRangeBuffer good = ActorRange();
    ASSERT_EQ(WLDAICompatibilityGet(&good), WL_COMPATIBLE);

    CompatibilityRangeBuffer shortBuffer = ActorRange();
    shortBuffer.TS.Size = 256;
    // A wrong buffer size fails before any identity is read.
    EXPECT_EQ(WLDAICompatibilityGet(&shortBuffer), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val->TS.Size != sizeof (CompatibilityRangeBuffer)");
    EXPECT_EQ(wlapi::CompatibilityStatus, WL_COMPATIBILITY_UNCHECKED);

    ASSERT_EQ(WLDAICompatibilityGet(&good), WL_COMPATIBLE);
    sim_.reset();  // no driver answers
    EXPECT_EQ(WLDAICompatibilityGet(&good), WL_DATA_NOT_AVAILABLE);
    // The driver identity read is the step that fails, and its failure becomes the export's
    // result.
    EXPECT_EQ(LastMessage(), "WLDRVIdentityGet (&DRV) != WL_SUCCESS");
    EXPECT_EQ(wlapi::CompatibilityStatus, WL_COMPATIBILITY_UNCHECKED);
}

}  // namespace
}  // namespace wlapi_info
