// The UIL transport against the in-process simulated adapter: every OS kind
// with its built-in scenario, and the open and request edge cases, asserted
// on the driver's request trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "fixture.h"
#include "platform/device.h"

namespace {

using dltest::Block;
using dltest::Words;

// Fills the words past a caller's record; any other value there means the code under test wrote
// beyond the record.
constexpr std::uint16_t kSentinel = 0xBDBD;
constexpr std::size_t kGuardWords = 8;
// Record types used for reads and writes; simulator().Record looks up the adapter's value by
// adapter index and such a type.
constexpr std::uint16_t kOwnChannel = 0xFC03;
constexpr std::uint16_t kOwnSsid = 0xFC04;

// Registry key prefixes under which the scenarios register adapters: the NT network class key for
// 2000 and XP, the 9x net class key, and the NT4 service, whose instance digit follows the name.
const std::string kNtClass = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
const std::string k9xClass = "System\\CurrentControlSet\\Services\\Class\\Net\\";
const std::string kNt4Service = "System\\CurrentControlSet\\Services\\WLSKV52";
// Adapter descriptions the scenarios register; discovery must report them unchanged.
const char* const kPcCardDesc = "Skyvane Air SV-410 Wireless PC Card";
const char* const kVendorDesc = "Skyvane Air Wireless LAN Adapter";
const char* const kFirstGuid = "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C01}";

/// A caller's record of capacity `length` words after the length word,
/// filled with a pattern and followed by sentinel words.
struct GuardedRecord {
    // Holds the length word, the type word, the data words, then kGuardWords sentinels. A length
    // of 0 still gets room for the type word. Length 3 gives capacity 4 and twelve words in all.
    std::vector<std::uint16_t> words;
    // Count of words the caller owns, the length word included; the sentinels start at this index.
    std::size_t capacity;

    GuardedRecord(std::uint16_t length, std::uint16_t type, std::uint16_t pattern = 0x7700)
        : words(std::size_t{std::max<std::uint16_t>(length, 1)} + 1 + kGuardWords, kSentinel),
          capacity(std::size_t{std::max<std::uint16_t>(length, 1)} + 1) {
        words[0] = length;
        words[1] = type;
        // Data words hold pattern plus their index, so each word is distinct and a shifted copy
        // shows.
        for (std::size_t i = 2; i < capacity; ++i) words[i] = static_cast<std::uint16_t>(pattern + i);
    }
    std::uint16_t* data() { return words.data(); }
    bool GuardIntact() const {
        return std::all_of(words.begin() + static_cast<std::ptrdiff_t>(capacity), words.end(),
                           [](std::uint16_t w) { return w == kSentinel; });
    }
};

// Test names may hold only letters, digits and underscores, so xp-usb becomes xp_usb.
std::string ParamName(std::string name) {
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// The context is the first four bytes of a block, read in host order; a shorter block yields 0.
std::uint32_t ContextOf(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t context = 0;
    if (bytes.size() >= 4) std::memcpy(&context, bytes.data(), 4);
    return context;
}

// A DOS device name exists exactly when QueryDosDevice finds a target for it.
bool DosNameDefined(const char* name) {
    char target[260];
    return win::QueryDosDevice(name, target, sizeof(target)) != 0;
}

// ---------------------------------------------------------------------------
// Every OS kind against its built-in scenario.

struct FoundAdapter {
    std::string settingsKey, description;
    int bus;
    bool operator==(const FoundAdapter&) const = default;
};

// Expected outcome for one built-in scenario: what discovery reports, and which device file and
// variant the channel opens.
struct ScenarioCase {
    const char* scenario;
    std::uint32_t kind;
    const char* identifier;  ///< what discovery looks for
    std::vector<FoundAdapter> adapters;
    std::string driverKeyPath;
    int installedCount;
    int connectResult;  ///< uil_connect with the built-in identifier list
    // The variant the channel settles on: 41 for 95, 48 for 98, 2000 and XP, and 52 for NT4.
    std::uint32_t variant;
    std::string fileName;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.scenario; }

// The xp-pci adapter is found and has a driver key, yet CountInstalledAdapters gives 0 for its
// identifier, while xp-usb counts 1.
const ScenarioCase kScenarios[] = {
    {"95", OS_WIN95, DeviceIdList[0], {{k9xClass + "0000", kPcCardDesc, BUS_PCCARD}}, k9xClass + "0000", 1,
     UIL_SUCCESS, 41, "\\\\.\\WUSKV41.VXD"},
    {"98", OS_WIN98, DeviceIdList[0], {{k9xClass + "0000", kPcCardDesc, BUS_PCCARD}}, k9xClass + "0000", 1,
     UIL_SUCCESS, 48, "\\\\.\\WUSKV48.VXD"},
    {"nt4", OS_WINNT, DeviceIdList[0], {{kNt4Service + "1\\Parameters", kVendorDesc, BUS_PCCARD}},
     kNt4Service + "1\\Parameters", 1, UIL_SUCCESS, 52, "\\\\.\\WLSKV521"},
    {"2000", OS_WIN2000, DeviceIdList[0], {{kNtClass + "0007", kPcCardDesc, BUS_PCCARD}}, kNtClass + "0007", 1,
     UIL_SUCCESS, 48, std::string("\\\\.\\") + kFirstGuid},
    {"xp", OS_WIN2001, DeviceIdList[0], {{kNtClass + "0007", kPcCardDesc, BUS_PCCARD}}, kNtClass + "0007", 1,
     UIL_SUCCESS, 48, std::string("\\\\.\\") + kFirstGuid},
    // The built-in identifier list names the PC Card only, so the single
    // channel finds no USB or PCI adapter; discovery by their identifiers does.
    {"xp-usb", OS_WIN2001, "vid_1a2b&pid_3c4d",
     {{kNtClass + "0007", "Skyvane Air SV-410 Wireless USB Adapter", BUS_USB}}, kNtClass + "0007", 1, UIL_ERR_NO_NIC,
     48, std::string("\\\\.\\") + kFirstGuid},
    {"xp-pci", OS_WIN2001, "VEN_1A2B&DEV_3C4D",
     {{kNtClass + "0007", "Skyvane Air SV-410 Wireless PCI Adapter", BUS_PCI}}, kNtClass + "0007", 0,
     UIL_ERR_NO_NIC, 48, std::string("\\\\.\\") + kFirstGuid},
    {"xp-two", OS_WIN2001, DeviceIdList[0],
     {{kNtClass + "0007", kPcCardDesc, BUS_PCCARD}, {kNtClass + "0008", kPcCardDesc, BUS_PCCARD}},
     kNtClass + "0007", 2, UIL_SUCCESS, 48, std::string("\\\\.\\") + kFirstGuid},
    {"nt4-two", OS_WINNT, DeviceIdList[0],
     {{kNt4Service + "1\\Parameters", kVendorDesc, BUS_PCCARD}, {kNt4Service + "3\\Parameters", kVendorDesc, BUS_PCCARD}},
     kNt4Service + "1\\Parameters", 2, UIL_SUCCESS, 52, "\\\\.\\WLSKV521"},
};

class ScenarioTest : public dltest::SimTest, public ::testing::WithParamInterface<ScenarioCase> {};

// Discovery reads only the registry. With the scenario's identifier it must find the adapters in
// order, the first one's driver key and the install counts, and send nothing to the driver.
TEST_P(ScenarioTest, DiscoveryFindsWhatTheInstallationRegistered) {
    const ScenarioCase& c = GetParam();
    Start(c.scenario);
    char text[128];
    EXPECT_EQ(GetOSType(text), c.kind) << text;
    // Identifier lists end with a null entry.
    const char* const ids[] = {c.identifier, nullptr};

    std::vector<FoundAdapter> found;
    const int reported = EnumAdapters(
        [&](const char* key, const char* description, int bus) { found.push_back({key, description, bus}); }, ids,
        kVendorCode);
    EXPECT_EQ(reported, static_cast<int>(c.adapters.size()));
    EXPECT_EQ(found, c.adapters);

    EXPECT_EQ(FindDriverKey(c.identifier), 1);
    EXPECT_EQ(DriverKeyPath(), c.driverKeyPath);
    EXPECT_EQ(AdapterInstalled(c.identifier), 1);
    EXPECT_EQ(AnyAdapterInstalled(ids), 1);
    EXPECT_EQ(CountInstalledAdapters(ids), c.installedCount);
    EXPECT_TRUE(Trace().empty()) << "discovery must not talk to the driver";
}

// Opening a channel by its settings key sends three requests on adapter 0 through
// IOCTL_NDIS_QUERY_GLOBAL_STATS: a connect with context 0, a supported-range read of type 0x0827
// with five zero words, and a disconnect. The context from the connect's answer is then stamped on
// every later request.
TEST_P(ScenarioTest, ChannelOpensTheRightDeviceAndCarriesRequests) {
    const ScenarioCase& c = GetParam();
    Start(c.scenario);
    UilChannel* channel = nullptr;
    ASSERT_EQ(uil_channel_open(c.adapters[0].settingsKey.c_str(), kVendorCode, &channel), UIL_SUCCESS);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->openVariant, c.variant);
    EXPECT_STREQ(channel->fileName, c.fileName.c_str());
    // The open's own connect is already undone by its disconnect, so none is outstanding.
    EXPECT_EQ(channel->connectsOutstanding, 0u);

    // The open: connect, supported range, disconnect.
    auto trace = Trace();
    ASSERT_EQ(trace.size(), 3u);
    const std::uint32_t context = ContextOf(trace[0].answer);
    EXPECT_NE(context, 0u);
    EXPECT_EQ(trace[0].request, Block(0, 0, UIL_REQ_CONNECT, 2, 0));
    EXPECT_EQ(trace[1].request, Block(context, 0, UIL_REQ_GET_INFO, 6, 0x0827, {0, 0, 0, 0, 0}));
    EXPECT_EQ(trace[2].request, Block(context, UIL_ERR_NSTL, UIL_REQ_DISCONNECT, 2, 0));
    for (const auto& t : trace) {
        EXPECT_EQ(t.adapter, 0u);
        EXPECT_EQ(t.ioctl, IOCTL_NDIS_QUERY_GLOBAL_STATS);
    }

    // A connect, then requests that carry the first context.
    EXPECT_EQ(uil_channel_connect(channel), UIL_SUCCESS);
    EXPECT_EQ(channel->connectsOutstanding, 1u);
    // A record is a length word, a type and data; length 2 covers the type and one data word.
    std::uint16_t read[3] = {2, kOwnChannel, 0x1234};
    EXPECT_EQ(uil_channel_get_info(channel, read), UIL_SUCCESS);
    const std::uint16_t write[3] = {2, kOwnChannel, 11};
    const int written = uil_channel_put_info(channel, write);
    EXPECT_EQ(uil_channel_action(channel, UIL_ACT_APPLY), UIL_SUCCESS);
    const std::uint8_t message[4] = {1, 2, 3, 4};
    const int sent = uil_channel_send_diag_msg(channel, message, 4, 7);
    EXPECT_EQ(uil_channel_close(channel), UIL_SUCCESS);
    EXPECT_EQ(channel->openResult, 0u);
    uil_channel_free(&channel);
    EXPECT_EQ(channel, nullptr);

    trace = Trace();
    ASSERT_EQ(trace.size(), 9u);
    // The trace indexes continue after the open's three entries.
    EXPECT_EQ(trace[3].request, Block(context, UIL_ERR_NSTL, UIL_REQ_CONNECT, 2, 0));
    EXPECT_EQ(trace[4].request, Block(context, 0, UIL_REQ_GET_INFO, 2, kOwnChannel, {0x1234}));
    // The answer from byte 8 on is the record as the driver returned it, and the caller's array
    // must match it word for word.
    EXPECT_EQ(std::vector<std::uint16_t>(read, read + 3), Words(trace[4].answer, 8));
    EXPECT_EQ(trace[5].request, Block(context, 0, UIL_REQ_PUT_INFO, 2, kOwnChannel, {11}));
    EXPECT_EQ(written, trace[5].result);
    // An action carries its code in the type field and 4097 as its length.
    EXPECT_EQ(trace[6].request, Block(context, 0, UIL_REQ_ACTION, 4097, UIL_ACT_APPLY));
    // The four message bytes travel as two little-endian words, 1,2 and 3,4.
    EXPECT_EQ(trace[7].request, Block(context, 0, UIL_REQ_DIAG_MSG, 4, 7, {0x0201, 0x0403}));
    EXPECT_EQ(sent, trace[7].result);
    // Closing sends its disconnect with length 0, unlike the length 2 of the open's disconnect.
    EXPECT_EQ(trace[8].request, Block(context, UIL_ERR_NSTL, UIL_REQ_DISCONNECT, 0, 0));
    // The put reached the simulated adapter, whose record for that type now holds 11.
    EXPECT_EQ(simulator().Record(0, kOwnChannel), std::vector<std::uint16_t>{11});
}

// uil_connect walks the built-in identifier list, opens the first adapter found and connects,
// leaving one connect outstanding on the adapter. uil_disconnect undoes that and clears the
// current channel. Scenarios whose adapter is not on that list fail before any request is sent.
TEST_P(ScenarioTest, SingleChannelConnectsThroughTheIdentifierList) {
    const ScenarioCase& c = GetParam();
    Start(c.scenario);
    EXPECT_EQ(uil_connect(kVendorCode), c.connectResult);
    if (c.connectResult != UIL_SUCCESS) {
        EXPECT_EQ(uil_current_channel(), nullptr);
        EXPECT_TRUE(Trace().empty());
        return;
    }
    ASSERT_NE(uil_current_channel(), nullptr);
    EXPECT_EQ(uil_current_channel()->openVariant, c.variant);
    EXPECT_EQ(uil_current_channel()->connectsOutstanding, 1u);
    EXPECT_EQ(simulator().Status(0).connects, 1);
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_EQ(uil_current_channel(), nullptr);
    EXPECT_EQ(simulator().Status(0).connects, 0);
    EXPECT_EQ(Trace().size(), 5u);  // open (3), connect, closing disconnect
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return ParamName(info.param.scenario); });

// ---------------------------------------------------------------------------
// The open.

struct VxdCase {
    const char* scenario;
    std::vector<std::string> files;  ///< the VxD files the driver publishes
    int result;
    std::uint32_t variant;
    const char* fileName;
};

void PrintTo(const VxdCase& c, std::ostream* os) { *os << c.scenario << " " << c.files.size() << " files"; }

class VxdOpenTest : public dltest::SimTest, public ::testing::WithParamInterface<VxdCase> {};

// Each 9x kind opens its own VxD file, WUSKV41 on 95 or WUSKV48 on 98, and otherwise falls back to
// WUSKV51 with the kind's variant. When both are published, the kind's own file wins, and a file
// of the other kind is never taken.
TEST_P(VxdOpenTest, OpensTheVariantFileOrTheFiftyOneFallback) {
    const VxdCase& c = GetParam();
    sim::Scenario s = dltest::LoadBuiltin(c.scenario);
    s.adapters[0].vxdFiles = c.files;
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), c.result);
    if (c.result == UIL_SUCCESS) {
        ASSERT_NE(uil_current_channel(), nullptr);
        EXPECT_EQ(uil_current_channel()->openVariant, c.variant);
        EXPECT_STREQ(uil_current_channel()->fileName, c.fileName);
        // The three requests of the open, then one connect.
        EXPECT_EQ(Trace().size(), 4u);
    } else {
        EXPECT_EQ(uil_current_channel(), nullptr);
        EXPECT_TRUE(Trace().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, VxdOpenTest,
    ::testing::Values(VxdCase{"98", {"WUSKV51.VXD"}, UIL_SUCCESS, 48, "\\\\.\\WUSKV51.VXD"},
                      VxdCase{"95", {"WUSKV51.VXD"}, UIL_SUCCESS, 41, "\\\\.\\WUSKV51.VXD"},
                      VxdCase{"98", {"WUSKV48.VXD", "WUSKV51.VXD"}, UIL_SUCCESS, 48, "\\\\.\\WUSKV48.VXD"},
                      VxdCase{"98", {"WUSKV41.VXD"}, UIL_ERR_NO_DRV, 0, ""},
                      VxdCase{"95", {"WUSKV48.VXD"}, UIL_ERR_NO_DRV, 0, ""}));

using Nt4OpenTest = dltest::SimTest;

// With the adapter on instance 3, the names for digits 1 and 2 must be gone after the open. Only
// WLSKV523 is kept, pointing at its NT device path, with dosDefined set so that the disconnect
// removes it too.
TEST_F(Nt4OpenTest, DefinesDosNamesOnDemandAndKeepsOnlyTheOneThatAnswered) {
    sim::Scenario s = dltest::LoadBuiltin("nt4");
    s.adapters[0].nt4Instance = 3;
    Start(s);
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    const UilChannel* channel = uil_current_channel();
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(channel->deviceName, "WLSKV523");
    EXPECT_STREQ(channel->ntDevicePath, "\\Device\\WLSKV523");
    EXPECT_EQ(channel->dosDefined, 1u);
    EXPECT_FALSE(DosNameDefined("WLSKV521"));
    EXPECT_FALSE(DosNameDefined("WLSKV522"));
    char target[260] = {};
    ASSERT_NE(win::QueryDosDevice("WLSKV523", target, sizeof(target)), 0u);
    EXPECT_STREQ(target, "\\Device\\WLSKV523");
    EXPECT_EQ(Trace().size(), 4u);

    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_FALSE(DosNameDefined("WLSKV523"));
}

// A name that existed before the open is used as found. It is marked with dosDefined 0 and left in
// place by the disconnect.
TEST_F(Nt4OpenTest, LeavesADosNameItDidNotDefine) {
    Start("nt4");
    ASSERT_TRUE(win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, "WLSKV521", "\\Device\\WLSKV521"));
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    EXPECT_EQ(uil_current_channel()->dosDefined, 0u);
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_TRUE(DosNameDefined("WLSKV521"));
}

// When no digit answers, the open fails with no driver and no name remains; digits 1, 5 and 9 are
// sampled.
TEST_F(Nt4OpenTest, NoAnsweringDigitRemovesEveryNameAndFails) {
    sim::Scenario s = dltest::LoadBuiltin("nt4");
    s.adapters[0].removed = true;
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_current_channel(), nullptr);
    for (const char* name : {"WLSKV521", "WLSKV525", "WLSKV529"}) EXPECT_FALSE(DosNameDefined(name)) << name;
    EXPECT_TRUE(Trace().empty());
}

// A supported range the adapter reports for a variant, and the result the open must reach with it.
struct RangeCase {
    std::uint16_t variant, bottom, top;
    int result;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.variant << " " << c.bottom << ".." << c.top; }

class RangeTest : public dltest::SimTest, public ::testing::WithParamInterface<RangeCase> {};

// A refused range still leaves a current channel, with openResult holding the refusal. No request
// follows the range read, and connecting that channel returns the same error without sending
// anything. Variants 47 and 0 are refused for every range tried. On variant 48, 100..120 and the
// ranges 0..0 and 120..100 are refused.
TEST_P(RangeTest, SupportedRangeIsMatchedAgainstTheAcceptedRows) {
    const RangeCase& c = GetParam();
    sim::Scenario s = dltest::LoadBuiltin("xp");
    s.adapters[0].supportedRange = {0, 3, c.variant, c.bottom, c.top};
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), c.result);
    UilChannel* channel = uil_current_channel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->openResult, static_cast<std::uint32_t>(c.result));
    const auto trace = Trace();
    if (c.result == UIL_SUCCESS) {
        EXPECT_EQ(trace.size(), 4u);
        return;
    }
    // Refused: nothing after the range read, and the channel refuses connects.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].type, 0x0827);
    EXPECT_EQ(uil_channel_connect(channel), c.result);
    EXPECT_EQ(Trace().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest,
                         ::testing::Values(RangeCase{48, 100, 120, UIL_ERR_INCOMP_DRV},
                                           RangeCase{48, 5, 8, UIL_SUCCESS},
                                           RangeCase{48, 99, 200, UIL_SUCCESS},
                                           RangeCase{48, 0, 1, UIL_SUCCESS},
                                           RangeCase{48, 0, 0, UIL_ERR_INCOMP_DRV},
                                           RangeCase{48, 120, 100, UIL_ERR_INCOMP_DRV},
                                           RangeCase{41, 1, 2, UIL_SUCCESS},
                                           RangeCase{46, 50, 60, UIL_SUCCESS},
                                           RangeCase{51, 1, 1, UIL_SUCCESS},
                                           RangeCase{52, 99, 99, UIL_SUCCESS},
                                           RangeCase{47, 1, 99, UIL_ERR_INCOMP_DRV},
                                           RangeCase{0, 1, 99, UIL_ERR_INCOMP_DRV}));

// How many connects the adapter answers busy, and the connects and sleep the open must show.
struct BusyCase {
    const char* scenario;
    int busyConnects;
    int result;
    std::size_t connectsSent;  ///< connects of the open
    std::uint64_t sleptMs;
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.scenario << " busy " << c.busyConnects; }

class BusyTest : public dltest::SimTest, public ::testing::WithParamInterface<BusyCase> {};

// Each busy answer to the open's connect costs a 100 ms sleep on the virtual clock, up to 10
// tries. 1 busy answer gives 2 connects and 100 ms. 10 busy answers give 10 connects, 1000 ms and
// UIL_ERR_IN_USE. 12 busy answers stop at the same 10 connects.
TEST_P(BusyTest, RetriesTenTimesOneHundredMillisecondsApart) {
    const BusyCase& c = GetParam();
    sim::Scenario s = dltest::LoadBuiltin(c.scenario);
    s.adapters[0].busyConnects = c.busyConnects;
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), c.result);
    EXPECT_EQ(clock_.SleptMs(), c.sleptMs);
    const auto trace = Trace();
    const auto connects = static_cast<std::size_t>(std::count_if(
        trace.begin(), trace.end(), [](const sim::TraceEntry& t) { return t.function == UIL_REQ_CONNECT; }));
    if (c.result == UIL_SUCCESS) {
        EXPECT_EQ(connects, c.connectsSent + 1);  // and the connect after the open
        return;
    }
    EXPECT_EQ(connects, c.connectsSent);
    EXPECT_EQ(trace.size(), c.connectsSent) << "nothing but connects while busy";
    // The failed channel stays current with no variant, refuses further connects as in use, and
    // leaves no NT4 DOS name behind.
    UilChannel* channel = uil_current_channel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->openVariant, 0u);
    EXPECT_EQ(uil_channel_connect(channel), UIL_ERR_IN_USE);
    EXPECT_FALSE(DosNameDefined("WLSKV521"));
}

INSTANTIATE_TEST_SUITE_P(Busy, BusyTest,
                         ::testing::Values(BusyCase{"98", 0, UIL_SUCCESS, 1, 0}, BusyCase{"98", 1, UIL_SUCCESS, 2, 100},
                                           BusyCase{"98", 9, UIL_SUCCESS, 10, 900},
                                           BusyCase{"98", 10, UIL_ERR_IN_USE, 10, 1000},
                                           BusyCase{"xp", 10, UIL_ERR_IN_USE, 10, 1000},
                                           BusyCase{"nt4", 12, UIL_ERR_IN_USE, 10, 1000},
                                           BusyCase{"nt4", 3, UIL_SUCCESS, 4, 300}),
                         [](const auto& info) {
                             return ParamName(std::string(info.param.scenario) + "_" +
                                              std::to_string(info.param.busyConnects));
                         });

// A change to a built-in scenario, and the adapter index that must carry every request when the
// connect succeeds.
struct NoNicCase {
    const char* name;
    const char* scenario;
    void (*change)(sim::Scenario&);
    int result;
    std::size_t adapterUsed;  ///< for a success
};

void PrintTo(const NoNicCase& c, std::ostream* os) { *os << c.name; }

class NoNicTest : public dltest::SimTest, public ::testing::WithParamInterface<NoNicCase> {};

// On XP the single channel needs an adapter with both its Driver and NetCfgInstanceId values and a
// present card. A failure sends nothing. With two adapters, a first one lacking NetCfgInstanceId
// falls through to the second.
TEST_P(NoNicTest, SingleChannelConnectOnWindowsXp) {
    const NoNicCase& c = GetParam();
    sim::Scenario s = dltest::LoadBuiltin(c.scenario);
    c.change(s);
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), c.result);
    const auto trace = Trace();
    if (c.result == UIL_SUCCESS) {
        ASSERT_FALSE(trace.empty());
        for (const auto& t : trace) EXPECT_EQ(t.adapter, c.adapterUsed);
    } else {
        EXPECT_EQ(uil_current_channel(), nullptr);
        EXPECT_TRUE(trace.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Instances, NoNicTest,
    ::testing::Values(
        NoNicCase{"NoInstance", "xp", [](sim::Scenario& s) { s.adapters.clear(); }, UIL_ERR_NO_NIC, 0},
        NoNicCase{"NoDriverValue", "xp", [](sim::Scenario& s) { s.adapters[0].missingValues = {"Driver"}; },
                  UIL_ERR_NO_NIC, 0},
        NoNicCase{"NoNetCfgInstanceId", "2000",
                  [](sim::Scenario& s) { s.adapters[0].missingValues = {"NetCfgInstanceId"}; }, UIL_ERR_NO_NIC, 0},
        NoNicCase{"CardRemoved", "xp", [](sim::Scenario& s) { s.adapters[0].removed = true; }, UIL_ERR_NO_NIC, 0},
        NoNicCase{"SecondAdapterAfterAFirstWithoutDevice", "xp-two",
                  [](sim::Scenario& s) { s.adapters[0].missingValues = {"NetCfgInstanceId"}; }, UIL_SUCCESS, 1},
        NoNicCase{"FirstOfTwo", "xp-two", [](sim::Scenario&) {}, UIL_SUCCESS, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ZeroContextCase {
    const char* scenario;
    int result;
};

void PrintTo(const ZeroContextCase& c, std::ostream* os) { *os << c.scenario; }

class ZeroContextTest : public dltest::SimTest, public ::testing::WithParamInterface<ZeroContextCase> {};

// A connect answered with context 0 ends the open after that one request. 95 and NT4 report no
// driver, XP reports no adapter, and no NT4 DOS name is left.
TEST_P(ZeroContextTest, ConnectAnsweredWithZeroContextIsNoDriver) {
    sim::Scenario s = dltest::LoadBuiltin(GetParam().scenario);
    s.adapters[0].zeroContext = true;
    Start(s);
    EXPECT_EQ(uil_connect(kVendorCode), GetParam().result);
    EXPECT_EQ(uil_current_channel(), nullptr);
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].function, UIL_REQ_CONNECT);
    EXPECT_FALSE(DosNameDefined("WLSKV521"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZeroContextTest,
                         ::testing::Values(ZeroContextCase{"95", UIL_ERR_NO_DRV}, ZeroContextCase{"nt4", UIL_ERR_NO_DRV},
                                           ZeroContextCase{"xp", UIL_ERR_NO_NIC}),
                         [](const auto& info) { return ParamName(info.param.scenario); });

// ---------------------------------------------------------------------------
// Requests on an open channel.

class RequestTest : public dltest::SimTest {
protected:
    // Each request test starts on an XP channel that is already connected. It keeps that channel's
    // context and clears the trace, so only the test's own requests appear.
    void SetUp() override {
        Start("xp");
        ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
        context_ = uil_current_channel()->block.context;
        simulator().ClearTrace();
    }
    std::uint32_t context_ = 0;
};

// The length word counts the type word and the data, so a driver record of size data words has
// length size plus 1. The read succeeds only when the caller's length reaches that. Every case
// gets the full length back in word 0, and min(length, size+1)+1 words are copied. For size 5 and
// length 3, words 1 to 3 take the type and two data words, and the rest keep the pattern.
TEST_F(RequestTest, ReadCopiesBackOnlyWhatFitsTheCallersRecord) {
    const auto value = simulator().Record(0, kOwnSsid);
    ASSERT_TRUE(value.has_value());
    const std::size_t size = value->size();
    ASSERT_GE(size, 3u);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{3}, size, size + 1, size + 10}) {
        SCOPED_TRACE("caller length " + std::to_string(length));
        GuardedRecord record(static_cast<std::uint16_t>(length), kOwnSsid);
        const GuardedRecord before = record;
        const int result = uil_get_info(record.data());
        EXPECT_EQ(result, length >= size + 1 ? UIL_SUCCESS : UIL_ERR_LEN);
        // The call returns the result the driver answered with.
        EXPECT_EQ(result, Trace().back().result);
        EXPECT_EQ(record.words[0], size + 1) << "the driver's full length";
        const std::size_t copied = std::min(length, size + 1) + 1;
        if (copied > 1) {
            EXPECT_EQ(record.words[1], kOwnSsid);
        }
        for (std::size_t i = 2; i < record.capacity; ++i) {
            const std::uint16_t expected = i < copied ? (*value)[i - 2] : before.words[i];
            EXPECT_EQ(record.words[i], expected) << "word " << i;
        }
        EXPECT_TRUE(record.GuardIntact());
    }
}

// The request block carries length minus 1 data words, but only the first 10 come from the caller.
// For length 30, 29 words go out, and words 10 to 28 are not the caller's pattern. Length 1 sends
// the header alone.
TEST_F(RequestTest, ReadSendsAtMostTenParameterWords) {
    for (const std::uint16_t length : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{11}, std::uint16_t{30}}) {
        SCOPED_TRACE("caller length " + std::to_string(length));
        simulator().ClearTrace();
        GuardedRecord record(length, kOwnSsid, 0xA000);
        uil_get_info(record.data());
        const auto trace = Trace();
        ASSERT_EQ(trace.size(), 1u);
        const auto sent = Words(trace[0].request);
        ASSERT_EQ(trace[0].request.size(), 12u + 2u * (length - 1u));
        EXPECT_EQ(trace[0].length, length);
        const std::size_t parameters = std::min<std::size_t>(length - 1u, 10);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::uint16_t callers = static_cast<std::uint16_t>(0xA000 + i + 2);
            if (i < parameters) {
                EXPECT_EQ(sent[i], callers) << "parameter word " << i;
            } else {
                EXPECT_NE(sent[i], callers) << "word " << i << " is not a parameter";
            }
        }
        EXPECT_EQ(ContextOf(trace[0].request), context_);
    }
}

// A length of 5000 is cut to 4097. The type and 4096 data words go out, taken from the caller's
// record after its length and type words.
TEST_F(RequestTest, WriteIsCappedAt4097) {
    GuardedRecord record(5000, kOwnSsid, 0x1000);
    const int result = uil_put_info(record.data());
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(result, trace[0].result);
    const auto sent = Words(trace[0].request);
    EXPECT_EQ(trace[0].function, UIL_REQ_PUT_INFO);
    EXPECT_EQ(trace[0].length, 4097);
    EXPECT_EQ(trace[0].type, kOwnSsid);
    ASSERT_EQ(sent.size(), 4096u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), record.words.begin() + 2));
}

// A null record goes out as length 0 and type 0; a length of 1 sends the type with no data words.
TEST_F(RequestTest, WriteWithoutRecordOrData) {
    uil_put_info(nullptr);
    const std::uint16_t typeOnly[2] = {1, kOwnSsid};
    uil_put_info(typeOnly);
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].request, Block(context_, 0, UIL_REQ_PUT_INFO, 0, 0));
    EXPECT_EQ(trace[1].request, Block(context_, 0, UIL_REQ_PUT_INFO, 1, kOwnSsid));
}

// Only codes 4, 6, 11, 12 and 128 are sent, each with length 4097. Any other code gives
// UIL_FAILURE with no request. 0x10004 and 260 are refused although their low 16 and 8 bits equal
// 4, so the code is judged on its full value.
TEST_F(RequestTest, OnlyKnownActionCodesAreSent) {
    struct ActionCase {
        int code;
        bool sent;
    };
    const ActionCase cases[] = {{4, true},   {6, true},    {11, true},   {12, true}, {128, true},
                                {0, false},  {5, false},   {7, false},   {13, false}, {127, false},
                                {129, false}, {-1, false}, {260, false}, {0x10004, false}};
    for (const ActionCase& c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.code));
        simulator().ClearTrace();
        const int result = uil_action(c.code);
        const auto trace = Trace();
        if (!c.sent) {
            EXPECT_EQ(result, UIL_FAILURE);
            EXPECT_TRUE(trace.empty());
            continue;
        }
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].request, Block(context_, 0, UIL_REQ_ACTION, 4097, static_cast<std::uint16_t>(c.code)));
        EXPECT_EQ(result, trace[0].result);
    }
}

// The byte count is sent as the length, and the bytes follow the header unchanged, capped at 8192.
// A negative count sends nothing beyond the header. The message bytes are i*7 modulo 256, so a
// misplaced copy shows.
TEST_F(RequestTest, DiagnosticMessageIsCappedAt8192Bytes) {
    struct DiagCase {
        int count;
        bool withMessage;
        std::size_t sentBytes;
    };
    std::vector<std::uint8_t> message(9000);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    const DiagCase cases[] = {{0, true, 0}, {78, true, 78}, {8192, true, 8192}, {9000, true, 8192}, {-5, true, 0}};
    for (const DiagCase& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        simulator().ClearTrace();
        uil_send_diag_msg(c.withMessage ? message.data() : nullptr, c.count, 3);
        const auto trace = Trace();
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].length, c.sentBytes);
        EXPECT_EQ(trace[0].type, 3);
        ASSERT_EQ(trace[0].request.size(), 12 + c.sentBytes);
        EXPECT_TRUE(std::equal(trace[0].request.begin() + 12, trace[0].request.end(), message.begin()));
    }
}

// Names a driver fault and the call that arms it on adapter 0 before the requests.
struct FaultCase {
    const char* name;
    void (*arm)(sim::Simulator&, sim::InProcessSim&);
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DriverFaultTest : public RequestTest, public ::testing::WithParamInterface<FaultCase> {};

// With the driver failing each request, get, put, action and diagnostic message all return
// UIL_ERR_NO_DRV. The caller's record stays unchanged, the channel keeps its context and variant,
// and the disconnect still succeeds.
TEST_P(DriverFaultTest, FailedRequestIsNoDriverAndLeavesTheCallerAndChannelAlone) {
    GetParam().arm(simulator(), *host_);
    GuardedRecord record(5, kOwnSsid);
    const GuardedRecord before = record;
    EXPECT_EQ(uil_get_info(record.data()), UIL_ERR_NO_DRV);
    EXPECT_EQ(record.words, before.words);
    EXPECT_EQ(uil_put_info(record.data()), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_action(UIL_ACT_SCAN), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_send_diag_msg("x", 1, 0), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_current_channel()->block.context, context_);
    EXPECT_EQ(uil_current_channel()->openVariant, 48u);
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DriverFaultTest,
    ::testing::Values(
        FaultCase{"ControlCallFails",
                  [](sim::Simulator& s, sim::InProcessSim&) { s.SetFault(0, "ioctlFailure", true); }},
        FaultCase{"NeverAnswers", [](sim::Simulator& s, sim::InProcessSim&) { s.SetFault(0, "hang", true); }},
        FaultCase{"CardRemoved", [](sim::Simulator&, sim::InProcessSim& h) { h.RemoveCard(0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver answers with a length word of 5000 whatever the caller asked for. The caller gets
// that 5000 in word 0, but the copy is bounded by its own length plus 1. Length 3 stops at 4 words
// and length 5000 at 4098, and nothing past that point changes.
TEST_F(RequestTest, LengthWordBeyondTheBlockNeverOverrunsTheCaller) {
    simulator().SetFault(0, "lengthBeyondBlock", true);
    for (const std::uint16_t length : {std::uint16_t{3}, std::uint16_t{4097}, std::uint16_t{5000}}) {
        SCOPED_TRACE("caller length " + std::to_string(length));
        GuardedRecord record(length, kOwnSsid);
        const GuardedRecord before = record;
        uil_get_info(record.data());
        EXPECT_EQ(record.words[0], 5000);
        // At most the 4098 words the block holds from its length word on.
        const std::size_t copied = std::min<std::size_t>(length + 1u, 4098);
        EXPECT_TRUE(std::equal(record.words.begin() + static_cast<std::ptrdiff_t>(copied), record.words.end(),
                               before.words.begin() + static_cast<std::ptrdiff_t>(copied)));
        EXPECT_TRUE(record.GuardIntact());
    }
}

// An answer of length 0 still succeeds. Only word 0 changes; even the type word keeps its value.
TEST_F(RequestTest, ZeroLengthAnswerCopiesOnlyTheLengthWord) {
    simulator().SetFault(0, "zeroLength", true);
    GuardedRecord record(5, kOwnSsid);
    const GuardedRecord before = record;
    EXPECT_EQ(uil_get_info(record.data()), UIL_SUCCESS);
    EXPECT_EQ(record.words[0], 0);
    EXPECT_TRUE(std::equal(record.words.begin() + 1, record.words.end(), before.words.begin() + 1));
}

// ---------------------------------------------------------------------------
// Calls without a channel.

using NoChannelTest = dltest::SimTest;

// After uil_disconnect no channel is current, so every request reports UIL_FAILURE and null
// channel arguments are refused. Freeing null or an empty slot is allowed. Opening without a key
// fails and leaves the slot null, all without a request.
TEST_F(NoChannelTest, NothingIsSentWithoutAChannel) {
    Start("xp");
    std::uint16_t record[3] = {2, kOwnChannel, 0};
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_EQ(uil_get_info(record), UIL_FAILURE);
    EXPECT_EQ(uil_put_info(record), UIL_FAILURE);
    EXPECT_EQ(uil_action(UIL_ACT_APPLY), UIL_FAILURE);
    EXPECT_EQ(uil_send_diag_msg("x", 1, 0), UIL_FAILURE);
    EXPECT_EQ(uil_channel_connect(nullptr), UIL_FAILURE);
    EXPECT_EQ(uil_channel_disconnect(nullptr), UIL_FAILURE);
    EXPECT_EQ(uil_channel_close(nullptr), UIL_FAILURE);
    uil_channel_free(nullptr);
    UilChannel* slot = nullptr;
    uil_channel_free(&slot);
    EXPECT_EQ(uil_channel_open(nullptr, kVendorCode, &slot), UIL_FAILURE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(Trace().empty());
}

// Straight after the open no connect is outstanding, so a disconnect fails. Once closed, the
// channel answers every request with UIL_ERR_NO_DRV without sending it, and a second close still
// succeeds.
TEST_F(NoChannelTest, ClosedChannelRefusesRequestsWithoutSending) {
    Start("xp");
    UilChannel* channel = nullptr;
    ASSERT_EQ(uil_channel_open((kNtClass + "0007").c_str(), kVendorCode, &channel), UIL_SUCCESS);
    EXPECT_EQ(uil_channel_disconnect(channel), UIL_FAILURE) << "no connect outstanding after the open";
    EXPECT_EQ(uil_channel_close(channel), UIL_SUCCESS);
    simulator().ClearTrace();
    std::uint16_t record[3] = {2, kOwnChannel, 0};
    EXPECT_EQ(uil_channel_put_info(channel, record), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_channel_action(channel, UIL_ACT_APPLY), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_channel_send_diag_msg(channel, "x", 1, 0), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_channel_get_info(channel, record), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_channel_close(channel), UIL_SUCCESS);
    uil_channel_free(&channel);
    EXPECT_TRUE(Trace().empty());
}

}  // namespace
