// A driver that goes away, never answers, or answers busy, behind a running
// wlsimd: every caller gets its error in bounded time, and everything works
// again once the driver does.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "daemon.h"
#include "platform/device.h"
#include "support/run_program.h"
#include "wlapi.h"

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerTimeoutMs = 300;
// Generous: a call may retry a few times, but a hang would take far longer.
constexpr auto kBound = std::chrono::milliseconds(kAnswerTimeoutMs * 12);

class DriverFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(daemon_.ready());
        platform::SetDeviceAnswerTimeout(kAnswerTimeoutMs);
    }
    void TearDown() override { WLDisconnect(); }

    testsupport::ProgramResult CfgtoolM() const {
        return testsupport::RunProgram(
            {STRESS_CFGTOOL48, "M"}, {},
            {{"SKYVANE_DEVICE_TIMEOUT_MS", std::to_string(kAnswerTimeoutMs)}});
    }

    // The API and the console utility both work against the driver.
    void ExpectWorking() {
        WLDisconnect();
        int channel = 0;
        EXPECT_EQ(WLConnect(), WL_SUCCESS);
        EXPECT_EQ(WLChannelGet(&channel), WL_SUCCESS);
        const testsupport::ProgramResult m = CfgtoolM();
        EXPECT_EQ(m.exitCode, 0);
        EXPECT_EQ(m.out, "00601D123456");
    }

    Daemon daemon_;
};

// One fault of the driver: every way of asking it fails in bounded time.
struct FaultCase {
    const char* fault;
    int cfgtoolExit;
};

class DriverFaultTable : public DriverFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DriverFaultTable, CallersGetTheirErrorInBoundedTimeAndRecover) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    ASSERT_TRUE(daemon_.Control({"fault", "set", c.fault}));

    int channel = -1;
    auto start = Clock::now();
    EXPECT_NE(WLChannelGet(&channel), WL_SUCCESS) << "connected read";
    EXPECT_LT(Clock::now() - start, kBound) << "connected read";

    WLDisconnect();
    start = Clock::now();
    EXPECT_NE(WLChannelGet(&channel), WL_SUCCESS) << "read that connects around itself";
    EXPECT_LT(Clock::now() - start, kBound) << "read that connects around itself";

    start = Clock::now();
    const testsupport::ProgramResult m = CfgtoolM();
    EXPECT_LT(Clock::now() - start, kBound) << "cfgtool48 M";
    EXPECT_EQ(m.exitCode, c.cfgtoolExit);
    EXPECT_EQ(m.out, "XXXXXXXXXXXX");

    ASSERT_TRUE(daemon_.Control({"fault", "clear", c.fault}));
    ExpectWorking();
}

INSTANTIATE_TEST_SUITE_P(Faults, DriverFaultTable,
                         ::testing::Values(FaultCase{"hang", 6}, FaultCase{"busyStorm", 6},
                                           FaultCase{"ioctlFailure", 6}),
                         [](const auto& info) { return std::string(info.param.fault); });

TEST_F(DriverFaults, CardRemovedDuringAScan) {
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    unsigned found = 0;
    const auto start = Clock::now();
    auto scan = std::async(std::launch::async, [&] { return WLScanNetworkGet(&found); });
    // The library first reads the results 500 ms after it starts the scan.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(daemon_.Control({"card", "remove", "0"}));
    const auto removed = Clock::now() - start;
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const int result = scan.get();
    // A machine too busy to remove the card in time proves nothing here.
    if (removed >= std::chrono::milliseconds(450)) GTEST_SKIP() << "card removed too late";
    EXPECT_NE(result, WL_SUCCESS);

    ASSERT_TRUE(daemon_.Control({"card", "insert", "0"}));
    WLDisconnect();
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    EXPECT_EQ(WLScanNetworkGet(&found), WL_SUCCESS);
    EXPECT_GE(found, 1u);
}

TEST_F(DriverFaults, CardRemovedDuringAProfilePushThenPushedWhole) {
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    for (int round = 0; round < 3; ++round) {
        const int channel = 2 + round;
        const std::string ssid = "push-" + std::to_string(round);
        ASSERT_EQ(WLCurrentProfileChannelSet(channel), WL_SUCCESS);
        ASSERT_EQ(WLCurrentProfileDesiredSSIDSet(ssid.c_str(), static_cast<unsigned>(ssid.size())),
                  WL_SUCCESS);

        unsigned val = 0;
        auto push = std::async(std::launch::async, [&] { return WLActiveProfileSet(&val); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        ASSERT_TRUE(daemon_.Control({"card", "remove", "0"}));
        ASSERT_EQ(push.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(push.get(), WL_SUCCESS);  // driver failures are not reported
        EXPECT_EQ(val, 99u);

        ASSERT_TRUE(daemon_.Control({"card", "insert", "0"}));
        ASSERT_EQ(WLActiveProfileSet(&val), WL_SUCCESS);
        int got = 0;
        char desired[256] = {};
        unsigned size = sizeof desired;
        ASSERT_EQ(WLConnect(), WL_SUCCESS);
        EXPECT_EQ(WLChannelGet(&got), WL_SUCCESS);
        EXPECT_EQ(got, channel) << "round " << round;
        EXPECT_EQ(WLDesiredSSIDGet(desired, &size), WL_SUCCESS);
        EXPECT_EQ(std::string(desired), ssid) << "round " << round;
        WLDisconnect();
    }
}

}  // namespace
}  // namespace stress
