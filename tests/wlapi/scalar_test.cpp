// The one-word parameters, run as one table of (export, record, range, apply)
// against the simulated adapter's request trace.
#include <climits>
#include <string>
#include <vector>

#include "fixture.h"

namespace wlapi_test {
namespace {

using Strings = std::vector<std::string>;
using GetFn = int(WLAPI_CALL*)(int*);
using SetFn = int(WLAPI_CALL*)(int);

// One get/set export pair. The setter accepts low..high inclusive and writes one word to record.
// When apply is set, it must follow the write with "action 128".
struct Pair {
    const char* name;
    GetFn get;
    SetFn set;
    std::uint16_t record;  // read and written
    int low, high;
    bool apply;
};

// Pastes the name into the two export names and also turns it into a string. For example,
// PAIR(Channel, ...) gives {"Channel", WLChannelGet, WLChannelSet, ...}.
#define PAIR(name, record, low, high, apply) {#name, WL##name##Get, WL##name##Set, record, low, high, apply}
// PromiscuousMode and WakeOnLAN both use 0xFC85, which SharedRecordsReadTheSameValue checks. Only
// the rows up to 0xFC27 apply after writing.
const Pair kPairs[] = {
    PAIR(PortType, 0xFC00, 1, 3, true),
    PAIR(Channel, 0xFC03, 0, 14, true),
    PAIR(ATIMWindow, 0xFC05, 0, 100, true),
    PAIR(SystemScale, 0xFC06, 1, 3, true),
    PAIR(MaxDataLength, 0xFC07, 350, 2304, true),
    PAIR(PMEnabled, 0xFC09, 0, 2, true),
    PAIR(PMEPS, 0xFC0A, 0, 1, true),
    PAIR(MulticastReceive, 0xFC0B, 0, 1, true),
    PAIR(MaxSleepDuration, 0xFC0C, 1, 65535, true),
    PAIR(PMHoldoverDuration, 0xFC0D, 1, 1000, true),
    PAIR(EncryptionEnabled, 0xFC20, 0, 1, true),
    PAIR(Authentication, 0xFC21, 1, 2, true),
    PAIR(MulticastRate, 0xFC23, 1, 4, true),
    PAIR(MicrowaveRobustness, 0xFC25, 0, 1, true),
    PAIR(LoadBalancing, 0xFC26, 0, 1, true),
    PAIR(MediumDistribution, 0xFC27, 0, 1, true),
    PAIR(CreateIBSS, 0xFC81, 0, 1, false),
    PAIR(RTSThreshold, 0xFC83, 0, 2347, false),
    PAIR(TXRateControl, 0xFC84, 1, 7, false),
    PAIR(PromiscuousMode, 0xFC85, 0, 1, false),
    PAIR(WakeOnLAN, 0xFC85, 0, 1, false),
    PAIR(TXKeyId, 0xFCB1, 0, 3, false),
    PAIR(TickTime, 0xFCE0, 0, 65535, false),
    PAIR(AckTO, 0xFFF6, 0, 1000, false),
    PAIR(BcnInt, 0xFFF9, 64, 65535, false),
};
#undef PAIR

// Getters that have no setter. TempType and CurrentBeaconInterval both read 0xFD12.
struct ReadOnly {
    const char* name;
    GetFn get;
    std::uint16_t record;
};

#define READ(name, record) {#name, WL##name##Get, record}
const ReadOnly kReads[] = {
    READ(MaxLoadTime, 0xFD00),          READ(ChannelList, 0xFD10),
    READ(TempType, 0xFD12),             READ(PortStatus, 0xFD40),
    READ(CurrentTXRate, 0xFD44),        READ(CurrentBeaconInterval, 0xFD12),
    READ(ProtocolRspTime, 0xFD47),      READ(CurrentShortRetryLimit, 0xFD48),
    READ(CurrentLongRetryLimit, 0xFD49), READ(MaxTransmitLifetime, 0xFD4A),
    READ(MaxReceiveLifetime, 0xFD4B),   READ(CFPollable, 0xFD4C),
    READ(PrivacyOptionImplemented, 0xFD4F), READ(CurrentRemoteRates, 0xFD50),
    READ(CurrentUsedRates, 0xFD51),     READ(CurrentSystemScale, 0xFD52),
    READ(PHYType, 0xFDC0),              READ(CurrentChannel, 0xFDC1),
    READ(CurrentPowerState, 0xFDC2),    READ(CCAMode, 0xFDC3),
    READ(ClkCtl, 0xFFFC),               READ(MemCtl, 0xFFFD),
};
#undef READ

// Builds the expected refusal message. For example, Interval(0, 14) gives "!INTERVAL (0, <=, Val,
// <=, 14)", the same text that appears in the log test's exit line.
std::string Interval(int low, int high) {
    return "!INTERVAL (" + std::to_string(low) + ", <=, Val, <=, " + std::to_string(high) + ")";
}

class ScalarTest : public LibraryTest {};

TEST_F(ScalarTest, SettersWriteTheBoundsAndRefuseEverythingOutside) {
    StartSim();
    ConnectQuietly();
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.name);
        // Both ends of the range are accepted and written unchanged.
        for (int value : {p.low, p.high}) {
            ClearTrace();
            EXPECT_EQ(p.set(value), WL_SUCCESS) << value;
            // The value is sent as one 16-bit word. Every high bound in the table is at most
            // 65535, so the cast keeps it exactly.
            Strings expected = {PutLine(p.record, {static_cast<std::uint16_t>(value)})};
            if (p.apply) expected.push_back("action 128");
            EXPECT_EQ(Requests(), expected) << value;
        }
        // Signed comparison: below the bottom, above the top, negative, and
        // values whose low 16 bits alone would pass.
        for (long long value : {static_cast<long long>(p.low) - 1, static_cast<long long>(p.high) + 1,
                                static_cast<long long>(INT_MIN), -1LL, static_cast<long long>(INT_MAX),
                                0x10000LL + p.low}) {
            // This guards any future row. With the current bounds, which are all between 0 and
            // 65535, no candidate falls inside the range. The 0x10000 + low candidate, for
            // example, is always above 65535.
            if (value >= p.low && value <= p.high) continue;
            ClearTrace();
            // Every candidate fits in an int: low - 1 is at least -1 and high + 1 is at most
            // 65536.
            EXPECT_EQ(p.set(static_cast<int>(value)), WL_INVALID_PARAMETER) << value;
            EXPECT_EQ(LastMessage(), Interval(p.low, p.high));
            // Requests(false) keeps the connect and disconnect entries that Requests() leaves out,
            // as EveryGetAndSetConnectsAroundItselfWhenNotConnected shows. So the refused call
            // must not even connect.
            EXPECT_EQ(Requests(false), Strings{}) << "a refused value sends nothing: " << value;
        }
    }
}

TEST_F(ScalarTest, GettersReadTheirRecordZeroExtended) {
    auto& sim = StartSim();
    ConnectQuietly();
    // Both tables are merged so that every getter, including those of settable members, gets the
    // same checks.
    std::vector<std::pair<const char*, std::pair<GetFn, std::uint16_t>>> all;
    for (const Pair& p : kPairs) all.push_back({p.name, {p.get, p.record}});
    for (const ReadOnly& r : kReads) all.push_back({r.name, {r.get, r.record}});
    for (const auto& [name, member] : all) {
        SCOPED_TRACE(name);
        // 0xBEEF has its top bit set, so a read that sign-extended the word would give -16657
        // instead of 48879.
        sim.SetRecord(0, member.second, {0xBEEF});
        ClearTrace();
        // The output starts at -1, so a getter that returns success without writing also fails the
        // check.
        int value = -1;
        EXPECT_EQ(member.first(&value), WL_SUCCESS);
        EXPECT_EQ(value, 0xBEEF) << "no sign extension";
        Strings requests = Requests();
        ASSERT_FALSE(requests.empty());
        char get[16];
        // Four uppercase hex digits, so 0xFC03 gives "get FC03". The 16-byte buffer holds these 8
        // characters and the NUL.
        std::snprintf(get, sizeof get, "get %04X", member.second);
        EXPECT_EQ(requests.front(), get);

        EXPECT_EQ(member.first(nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
    }
}

// No ConnectQuietly here, so each call connects around itself. The value written through WakeOnLAN
// is read back through PromiscuousMode because they share 0xFC85.
TEST_F(ScalarTest, SharedRecordsReadTheSameValue) {
    auto& sim = StartSim();
    ASSERT_EQ(WLWakeOnLANSet(1), WL_SUCCESS);
    int promiscuous = 0;
    ASSERT_EQ(WLPromiscuousModeGet(&promiscuous), WL_SUCCESS);
    EXPECT_EQ(promiscuous, 1);

    sim.SetRecord(0, 0xFD12, {7});
    int temp = 0, beacon = 0;
    ASSERT_EQ(WLTempTypeGet(&temp), WL_SUCCESS);
    ASSERT_EQ(WLCurrentBeaconIntervalGet(&beacon), WL_SUCCESS);
    EXPECT_EQ(temp, 7);
    EXPECT_EQ(beacon, 7);
}

TEST_F(ScalarTest, EveryGetAndSetConnectsAroundItselfWhenNotConnected) {
    StartSim();
    int value = 0;
    ASSERT_EQ(WLPMHoldoverDurationSet(1000), WL_SUCCESS);
    Strings all = Requests(false);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "connect");
    EXPECT_EQ(all.back(), "disconnect");
    // Without the connect and disconnect entries, the setter sends only its write and the apply.
    EXPECT_EQ(Requests(), (Strings{PutLine(0xFC0D, {1000}), "action 128"}));
    EXPECT_FALSE(wlapi::Connected);

    ClearTrace();
    ASSERT_EQ(WLPMHoldoverDurationGet(&value), WL_SUCCESS);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(Requests(false).back(), "disconnect");
    EXPECT_FALSE(wlapi::Connected);
}

TEST_F(ScalarTest, FlagReadsTestBothTopBitsOfWordTen) {
    // Pin both status records so the test decides every word of them.
    std::string error;
    auto scenario = sim::LoadScenario("xp", &error);
    ASSERT_TRUE(scenario) << error;
    // Zeroing both 14-word records makes word 10, set in each row, the only varying input.
    scenario->adapters.at(0).records[0x0901] = std::vector<std::uint16_t>(14, 0);
    scenario->adapters.at(0).records[0x0825] = std::vector<std::uint16_t>(14, 0);
    auto& sim = StartSim(*scenario);
    struct Row {
        std::uint16_t word10;
        int flag;
    };
    // The flag is 1 only when bits 15 and 14 are both set. 0xC000 and 0xFFFF qualify. 0x8000 and
    // 0x4000 have one bit each, and 0x3FFF has neither, so they read 0.
    const Row rows[] = {{0xC000, 1}, {0xFFFF, 1}, {0x8000, 0}, {0x4000, 0}, {0x3FFF, 0}};
    struct Member {
        const char* name;
        GetFn get;
        std::uint16_t record;
    };
    const Member members[] = {{"APMode", WLAPModeGet, 0x0901}, {"RadioStatus", WLRadioStatusGet, 0x0825}};
    ConnectQuietly();
    for (const Member& m : members) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(row.word10));
            std::vector<std::uint16_t> words(14, 0);
            words[10] = row.word10;
            sim.SetRecord(0, m.record, words);
            int value = -1;
            ASSERT_EQ(m.get(&value), WL_SUCCESS);
            EXPECT_EQ(value, row.flag);
        }
    }
}

TEST_F(ScalarTest, FlagSettersWriteTheirOwnRecords) {
    StartSim();
    ConnectQuietly();
    ASSERT_EQ(WLAPModeSet(1), WL_SUCCESS);
    // APModeSet writes 0x0901, the record APModeGet reads. RadioStatusSet writes 0x0902, not
    // 0x0825, and only it applies.
    EXPECT_EQ(Requests(), Strings{PutLine(0x0901, {1})}) << "no apply";
    ClearTrace();
    ASSERT_EQ(WLRadioStatusSet(0), WL_SUCCESS);
    EXPECT_EQ(Requests(), (Strings{PutLine(0x0902, {0}), "action 128"}));
    // Both setters accept only 0 and 1 here: 2 and -1 are refused.
    EXPECT_EQ(WLRadioStatusSet(2), WL_INVALID_PARAMETER);
    EXPECT_EQ(WLAPModeSet(-1), WL_INVALID_PARAMETER);
}

TEST_F(ScalarTest, RadioStatusSetWaitsOneSecondEvenWhenTheWriteFails) {
    auto& sim = StartSim();
    ConnectQuietly();
    auto before = clock_.SleptMs();
    ASSERT_EQ(WLRadioStatusSet(1), WL_SUCCESS);
    // EXPECT_GE allows any extra sleeping, but the radio switch must add at least 1000 ms.
    EXPECT_GE(clock_.SleptMs() - before, 1000u);

    sim::Faults faults;
    // With this fault, writes fail with WL_DATA_NOT_WRITEABLE.
    faults.ioctlFailure = true;
    sim.SetFaults(0, faults);
    before = clock_.SleptMs();
    EXPECT_EQ(WLRadioStatusSet(1), WL_DATA_NOT_WRITEABLE);
    EXPECT_GE(clock_.SleptMs() - before, 1000u);

    before = clock_.SleptMs();
    EXPECT_EQ(WLAPModeSet(1), WL_DATA_NOT_WRITEABLE);
    EXPECT_EQ(clock_.SleptMs(), before) << "only the radio switch waits";
}

TEST_F(ScalarTest, CurrentTXRateSucceedsWhenThePortStatusCannotBeRead) {
    auto& sim = StartSim();
    sim.SetRecord(0, 0xFD44, {11});
    int rate = 0;
    ASSERT_EQ(WLCurrentTXRateGet(&rate), WL_SUCCESS);
    EXPECT_EQ(rate, 11);
    EXPECT_EQ(LastMessage(), "NORMAL RETURN");

    sim::Faults faults;
    faults.zeroLength = true;  // every read fails, the port status too
    sim.SetFaults(0, faults);
    // 0x5A5A is a marker value, so any write to rate would show.
    rate = 0x5A5A;
    EXPECT_EQ(WLCurrentTXRateGet(&rate), WL_SUCCESS);
    EXPECT_EQ(rate, 0x5A5A) << "unchanged when its own read failed";
    EXPECT_EQ(LastMessage(), "MACPortStatusGet () == WL_DATA_NOT_AVAILABLE");

    int channel = 0;
    // The same fault makes CurrentChannelGet fail, so the success above belongs to the TX-rate
    // getter alone.
    EXPECT_EQ(WLCurrentChannelGet(&channel), WL_DATA_NOT_AVAILABLE) << "the rule is the TX rate's own";
}

}  // namespace
}  // namespace wlapi_test
