// The frame: connection, generic record access, the apply rule, the result
// names and the two text exports.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace wlapi_test {
namespace {

using Strings = std::vector<std::string>;

// Every test gets the LibraryTest setup: a fresh machine, a virtual clock and an unconnected
// library.
class FrameTest : public LibraryTest {};

TEST_F(FrameTest, ConnectIsIdempotentAndDisconnectNeedsAConnection) {
    StartSim();
    EXPECT_EQ(WLDisconnect(), WL_NOT_CONNECTED);
    EXPECT_EQ(LastMessage(), "!Connected");
    EXPECT_EQ(WLApply(), WL_NOT_CONNECTED);
    EXPECT_EQ(WLGenericAction(128), WL_NOT_CONNECTED);
    // Requests(false) keeps the connection lines, so an empty trace proves that nothing at all
    // reached the driver.
    EXPECT_EQ(Requests(false), Strings{});

    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    EXPECT_TRUE(wlapi::Connected);
    ClearTrace();
    EXPECT_EQ(WLConnect(), WL_SUCCESS);
    EXPECT_EQ(Requests(false), Strings{}) << "a second connect sends nothing";

    EXPECT_EQ(WLApply(), WL_SUCCESS);
    EXPECT_EQ(WLGenericAction(6), WL_SUCCESS);
    EXPECT_EQ(WLGenericAction(5), WL_GENERAL_ERROR) << "the driver link refuses unknown action codes";
    // WLApply shows up as "action 128"; the refused action 5 does not appear in the trace.
    EXPECT_EQ(Requests(false), (Strings{"action 128", "action 6"}));

    EXPECT_EQ(WLDisconnect(), WL_SUCCESS);
    EXPECT_FALSE(wlapi::Connected);
}

TEST_F(FrameTest, GenericSetSendsTheApplyExactlyForTheRecordsThatNeedIt) {
    StartSim();
    struct Row {
        std::uint16_t type;
        std::uint16_t value;
        bool apply;
    };
    // Each row names a record, the value written and whether an "action 128" must follow the put.
    const Row rows[] = {
        {0xFC02, 0, false},  // the desired network name never takes the apply
        {0xFC03, 5, true},   {0xFC00, 1, true},  {0xFC7F, 1, true},
        {0xFC81, 1, false},  {0x0901, 0, false}, {0x0902, 1, true},
        {0xFFF6, 10, false},
    };
    ConnectQuietly();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        ClearTrace();
        // The first word 2 counts the type word plus one data word.
        const std::uint16_t ltv[3] = {2, row.type, row.value};
        WLGenericSet(ltv);
        Strings expected = {PutLine(row.type, {row.value})};
        if (row.apply) expected.push_back("action 128");
        EXPECT_EQ(Requests(), expected);
    }
}

TEST_F(FrameTest, AFailedWriteStillSendsTheApplyAndFails) {
    StartSim();
    ConnectQuietly();
    // 0xFC10 is no record of the adapter: the write fails, the apply succeeds.
    const std::uint16_t ltv[3] = {2, 0xFC10, 1};
    EXPECT_EQ(WLGenericSet(ltv), WL_DATA_NOT_WRITEABLE);
    EXPECT_EQ(Requests(), (Strings{"put FC10 0001", "action 128"}));
    EXPECT_STRNE(wlapi::GeneralErrorString(), "");
}

TEST_F(FrameTest, ReadsAndWritesWhileNotConnectedConnectAroundThemselves) {
    StartSim();
    std::uint16_t ltv[3] = {2, 0xFC03, 0};
    ASSERT_EQ(WLGenericGet(ltv), WL_SUCCESS);
    EXPECT_FALSE(wlapi::Connected);
    Strings all = Requests(false);
    // At least a connect, the get and a disconnect must be in the trace.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front(), "connect");
    EXPECT_EQ(all.back(), "disconnect");
    EXPECT_EQ(Requests(), Strings{"get FC03"});

    ClearTrace();
    const std::uint16_t write[3] = {2, 0xFC03, 7};
    ASSERT_EQ(WLGenericSet(write), WL_SUCCESS);
    EXPECT_FALSE(wlapi::Connected);
    EXPECT_EQ(Requests(false).back(), "disconnect");
    EXPECT_EQ(Requests(), (Strings{"put FC03 0007", "action 128"}));
}

TEST_F(FrameTest, GenericGetReturnsTheRecordAndRefusesEmptyAnswers) {
    auto& sim = StartSim();
    sim.SetRecord(0, 0xFC03, {9});
    // Word 3 lies past the capacity that ltv[0] gives, so its filler must survive the read.
    std::uint16_t ltv[4] = {2, 0xFC03, 0, 0xBDBD};
    ASSERT_EQ(WLGenericGet(ltv), WL_SUCCESS);
    EXPECT_EQ(ltv[0], 2);
    EXPECT_EQ(ltv[2], 9);
    EXPECT_EQ(ltv[3], 0xBDBD) << "nothing beyond the capacity";

    EXPECT_EQ(WLGenericGet(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
    EXPECT_EQ(WLGenericSet(nullptr), WL_INVALID_PARAMETER);

    ConnectQuietly();
    sim::Faults faults;
    faults.zeroLength = true;
    sim.SetFaults(0, faults);
    std::uint16_t empty[3] = {2, 0xFC03, 0};
    // The zeroLength fault makes the simulated driver answer with length 0 while reporting
    // success.
    EXPECT_EQ(WLGenericGet(empty), WL_DATA_NOT_AVAILABLE) << "length 0 though the driver reported success";
}

TEST_F(FrameTest, WithoutADriverConnectReadAndWriteFail) {
    struct Row {
        const char* scenario;
        const char* generalError;
    };
    const Row rows[] = {
        {"xp", "low level error code [UIL_ERR_NO_NIC] (0x5, 5)\n"},
        {"98", "low level error code [UIL_ERR_NO_DRV] (0x42, 66)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        // A TEST_F runs SetUp only once, so each row rebuilds the fixture by hand to start on a
        // fresh machine.
        TearDown();
        SetUp();
        InstallWithoutDriver(row.scenario);
        EXPECT_EQ(WLConnect(), WL_GENERAL_ERROR);
        EXPECT_FALSE(wlapi::Connected);
        char text[256];
        std::memset(text, 0xBD, sizeof text);
        unsigned size = sizeof text;
        ASSERT_EQ(WLGeneralErrorStringGet(text, &size), WL_SUCCESS);
        EXPECT_STREQ(text, row.generalError);
        // The size given in is left unchanged.
        EXPECT_EQ(size, sizeof text) << "the size is not changed";

        // The filler in value shows that the failed get does not write.
        int value = 0x5A5A;
        EXPECT_EQ(WLChannelGet(&value), WL_DATA_NOT_AVAILABLE);
        EXPECT_EQ(value, 0x5A5A);
        EXPECT_EQ(WLChannelSet(3), WL_DATA_NOT_WRITEABLE);
    }
}

TEST_F(FrameTest, AMachineWithNoAdapterAtAllFailsTheConnect) {
    // No simulator is started, so the machine has no adapter installed at all.
    EXPECT_EQ(WLConnect(), WL_GENERAL_ERROR);
    EXPECT_STREQ(wlapi::GeneralErrorString(), "low level error code [UIL_ERR_NO_NIC] (0x5, 5)\n");
}

TEST_F(FrameTest, AnIncompatibleDriverIsRefused) {
    auto& sim = StartSim();
    sim::Faults faults;
    // The incompatibleRange fault makes the connect fail with WL_INCOMPATIBLE, and later reads
    // fail as well.
    faults.incompatibleRange = true;
    sim.SetFaults(0, faults);
    EXPECT_EQ(WLConnect(), WL_INCOMPATIBLE);
    EXPECT_FALSE(wlapi::Connected);
    EXPECT_STREQ(wlapi::GeneralErrorString(), "low level error code [UIL_ERR_INCOMP_DRV] (0x41, 65)\n");
    int value = 0;
    EXPECT_EQ(WLChannelGet(&value), WL_DATA_NOT_AVAILABLE);
}

TEST_F(FrameTest, ReturnStringGetHandsBackThePreviousExitLine) {
    StartSim();
    int value = 0;
    EXPECT_EQ(WLChannelSet(99), WL_INVALID_PARAMETER);
    const std::string channelLine =
        "\n<<< function <WLChannelSet> returned [!INTERVAL (0, <=, Val, <=, 14)] (WL_INVALID_PARAMETER, 0x2329, 9001)\n";

    char text[300];
    std::memset(text, 0xBD, sizeof text);
    unsigned size = static_cast<unsigned>(channelLine.size());  // one byte short of the NUL
    // The size equals the line length without the NUL, one byte short.
    EXPECT_EQ(WLReturnStringGet(text, &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xBD) << "untouched on failure";
    EXPECT_EQ(LastMessage(), "*Size < (strlen (ReturnString) + 1)");

    // The failed WLReturnStringGet replaced the stored exit line, so the channel call is repeated
    // to bring its line back.
    EXPECT_EQ(WLChannelSet(99), WL_INVALID_PARAMETER);
    size = static_cast<unsigned>(channelLine.size() + 1);
    ASSERT_EQ(WLReturnStringGet(text, &size), WL_SUCCESS);
    EXPECT_EQ(std::string(text), channelLine);
    // Bytes after the copied NUL stay as they were.
    EXPECT_EQ(static_cast<unsigned char>(text[channelLine.size() + 1]), 0xBD);

    size = sizeof text;
    // This call returns the exit line of the previous WLReturnStringGet, which succeeded.
    ASSERT_EQ(WLReturnStringGet(text, &size), WL_SUCCESS);
    EXPECT_STREQ(text, "\n<<< function <WLReturnStringGet> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)\n");

    EXPECT_EQ(WLReturnStringGet(nullptr, &size), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
    EXPECT_EQ(WLReturnStringGet(text, nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Size == NULL");
    (void)value;
}

TEST_F(FrameTest, GeneralErrorStringStartsEmptyAndNeedsRoomForItsLine) {
    char text[64];
    std::memset(text, 0xBD, sizeof text);
    // Before any failure the string is empty, so a size of 1 has room for just the NUL.
    unsigned size = 1;
    ASSERT_EQ(WLGeneralErrorStringGet(text, &size), WL_SUCCESS);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(static_cast<unsigned char>(text[1]), 0xBD);

    // The failed connect fills the general error string, so the size checks below apply to a real
    // line.
    EXPECT_EQ(WLConnect(), WL_GENERAL_ERROR);  // no adapter
    const std::string line = wlapi::GeneralErrorString();
    size = static_cast<unsigned>(line.size());
    EXPECT_EQ(WLGeneralErrorStringGet(text, &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(LastMessage(), "*Size < (strlen (GeneralErrorString) + 1)");
    size = static_cast<unsigned>(line.size() + 1);
    ASSERT_EQ(WLGeneralErrorStringGet(text, &size), WL_SUCCESS);
    EXPECT_EQ(std::string(text), line);
}

TEST(ResultName, NamesLibraryDriverAndFirmwareCodes) {
    struct Row {
        int code;
        const char* name;
    };
    // The rows cover library, driver and firmware codes, plus values with no name (2, 999, -1),
    // which map to "unrecognized error".
    const Row rows[] = {
        {0, "WL_SUCCESS"},          {9000, "WL_GENERAL_ERROR"},        {9004, "WL_INPUT_BUFFER_INSUFFICIENT"},
        {9011, "WL_COMPATIBILITY_UNCHECKED"}, {3, "UIL_ERR_DIAG_1"},   {65, "UIL_ERR_INCOMP_DRV"},
        {70, "UIL_ERR_WRONG_IFB"},  {255, "UIL_FAILURE"},              {12, "HCF_ERR_DCWA"},
        {63, "HCF_ERR_MAX"},        {136, "HCF_ERR_DEFUNCT_FREEZE"},   {256, "HCF_ERR_CMD"},
        {999, "unrecognized error"}, {2, "unrecognized error"},        {-1, "unrecognized error"},
    };
    for (const Row& row : rows) EXPECT_STREQ(wlapi::ResultName(row.code), row.name) << row.code;
}

}  // namespace
}  // namespace wlapi_test
