// Scanning, the result store and the link test, on the simulated radio and
// on a scripted mailbox for frames the radio never sends.
#include <cstring>

#include "fixture.h"
#include "frame.h"
#include "scan_store.h"
#include "wlapi.h"

namespace wlapi_info {
namespace {

using Bssid = std::array<std::uint8_t, 6>;

// Stops at the first NUL or at max bytes, so a field filled to the end without a terminator still
// reads correctly.
std::string Text(const char* s, std::size_t max) { return std::string(s, strnlen(s, max)); }

// Unlike InfoBufferTest, this fixture starts no simulator. Each test calls StartSim itself.
class ScanTest : public InfoTest {};

TEST_F(ScanTest, ResultsBeforeAnyScanAreRefused) {
    StartSim();
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    // Num must lie between 1 and the number of stored results. Before any scan there are none, so
    // every value is refused, from 0 to 0xFFFFFFFF.
    for (unsigned num : {0u, 1u, 32u, 0xFFFFFFFFu}) {
        EXPECT_EQ(WLScanNetworkResultGet(&buffer.value, num), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "!INTERVAL (1, <=, Num, <=, APs.len)");
        EXPECT_EQ(WLScanAPResultGet(&buffer.value, num), WL_INVALID_PARAMETER);
    }
    EXPECT_EQ(WLScanNetworkResultGet(nullptr, 1), WL_INVALID_PARAMETER);
    // The null buffer is not what gets reported: the range test runs first and fails.
    EXPECT_EQ(LastMessage(), "!INTERVAL (1, <=, Num, <=, APs.len)") << "the number is tested first";
    EXPECT_EQ(WLScanAPGet(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Num == NULL");
    EXPECT_EQ(WLScanNetworkGet(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Num == NULL");
}

TEST_F(ScanTest, NetworkScanFindsEveryNetworkInRangeAndFillsResults) {
    sim::Simulator& s = StartSim("xp");
    // The sentinel shows that num is really written. It must come back equal to the number of
    // access points in the scenario.
    unsigned num = 0xBDBD;
    ASSERT_EQ(WLScanNetworkGet(&num), WL_SUCCESS);
    const auto aps = s.AccessPoints();
    ASSERT_EQ(num, aps.size());
    for (unsigned n = 1; n <= num; ++n) {
        SCOPED_TRACE(n);
        auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
        ASSERT_EQ(WLScanNetworkResultGet(&buffer.value, n), WL_SUCCESS);
        const ScanResultBuffer& r = buffer.value;
        const sim::AccessPoint* ap = nullptr;
        // Results are matched by BSSID, not position, so the test does not rely on the order in
        // which results are stored.
        for (const auto& a : aps)
            if (std::memcmp(a.bssid.data(), r.BSSID, 6) == 0) ap = &a;
        ASSERT_NE(ap, nullptr);
        EXPECT_EQ(r.Channel, static_cast<std::uint32_t>(ap->channel));
        EXPECT_EQ(r.SignalLevel, static_cast<std::uint32_t>(ap->signal));
        EXPECT_EQ(r.NoiseLevel, static_cast<std::uint32_t>(ap->noise));
        EXPECT_EQ(r.SignalDbm, std::clamp(ap->signal - 149, -102, -10));
        EXPECT_EQ(r.NoiseDbm, std::clamp(ap->noise - 149, -102, -10));
        EXPECT_EQ(r.BeaconInterval, static_cast<std::uint32_t>(ap->beaconInterval));
        EXPECT_EQ(r.Capability, ap->capability);
        EXPECT_EQ(Text(r.SSID, 33), ap->ssid);
        // A network result carries the placeholder AP name; no link test is run for it.
        EXPECT_EQ(std::string(r.APName), "u n k n o w n");
        EXPECT_EQ(r.Reserved[0], 0xBD) << "the bytes after the BSSID are not written";
        EXPECT_TRUE(buffer.TailIntact());
    }
    EXPECT_FALSE(wlapi::Connected);
    // The scan leaves the adapter disconnected, and the driver's connect count ends at zero.
    EXPECT_EQ(s.Status(0).connects, 0) << "the driver saw as many disconnects as connects";
}

class ScanNameTest : public InfoTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScanNameTest, ScanNameFollowsTheDesiredNameOnXpOnly) {
    const bool xp = std::string(GetParam()) == "xp";
    sim::Simulator& s = StartSim(GetParam());
    ASSERT_EQ(WLDesiredSSIDSet("Guest", 5), WL_SUCCESS);
    ClearTrace();
    unsigned num = 0;
    ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
    const auto requests = Requests();
    // The write of the scan name (0xFCB2) must come before the scan action (action 6) on "xp", and
    // must not appear at all on "2000".
    const auto scanAt = std::find(requests.begin(), requests.end(), "action 6");
    ASSERT_NE(scanAt, requests.end());
    EXPECT_EQ(std::find(requests.begin(), scanAt, "put FCB2") != scanAt, xp);
    if (xp) {
        auto scanName = s.Record(0, 0xFCB2);
        ASSERT_TRUE(scanName.has_value());
        // The first word is the name's length, 5 for "Guest".
        EXPECT_EQ((*scanName)[0], 5) << "the scan name is the desired name";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ScanNameTest, ::testing::Values("xp", "2000"));

TEST_F(ScanTest, NetworkScanRestoresTheDesiredName) {
    sim::Simulator& s = StartSim("xp");
    ASSERT_EQ(WLDesiredSSIDSet("Skyvane-Office", 14), WL_SUCCESS);
    ClearTrace();
    unsigned num = 0;
    ASSERT_EQ(WLScanNetworkGet(&num), WL_SUCCESS);
    // The scan ran with an empty desired name and left the old one behind.
    std::vector<std::string> desiredWrites;
    for (const auto& e : s.Trace()) {
        // Bytes 12 and 13 of each 0xFC02 write hold the name length, little-endian. The scan
        // writes 0 and then restores 14.
        if (e.function == sim::kFnPutInfo && e.type == 0xFC02 && e.request.size() >= 14)
            desiredWrites.push_back(std::to_string(e.request[12] | e.request[13] << 8));
    }
    EXPECT_EQ(desiredWrites, (std::vector<std::string>{"0", "14"}));
    char name[33] = {};
    unsigned size = 32;
    ASSERT_EQ(WLDesiredSSIDGet(name, &size), WL_SUCCESS);
    EXPECT_EQ(std::string(name, size), "Skyvane-Office");
}

TEST_F(ScanTest, ConnectionStateIsLeftAsFound) {
    sim::Simulator& s = StartSim("xp");
    unsigned num = 0;
    ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
    EXPECT_FALSE(wlapi::Connected);
    EXPECT_EQ(s.Status(0).connects, 0);

    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    ClearTrace();
    ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
    EXPECT_TRUE(wlapi::Connected);
    // With a connection already open, the scan neither opens another nor closes this one, and the
    // driver's count stays at 1.
    EXPECT_EQ(Count("connect"), 0u);
    EXPECT_EQ(s.Status(0).connects, 1);
}

TEST_F(ScanTest, ScanActionRefusedLeavesNoResults) {
    sim::Simulator& s = StartSim("xp");
    unsigned num = 0;
    ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
    ASSERT_GT(num, 0u);
    // With the radio off, the scan action fails, num keeps its sentinel, and the earlier results
    // survive.
    ASSERT_EQ(WLRadioStatusSet(0), WL_SUCCESS);  // the driver refuses a scan with the radio off
    unsigned again = 0xBD;
    EXPECT_EQ(WLScanAPGet(&again), WL_NOT_CONNECTED);
    EXPECT_EQ(LastMessage(), "UILAction (UIL_ACT_SCAN) != WL_SUCCESS");
    EXPECT_EQ(again, 0xBDu);
    EXPECT_FALSE(wlapi::Connected);
    EXPECT_EQ(s.Status(0).connects, 0);
    // The failed scan never reached the store's clearing: the old results stay.
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    EXPECT_EQ(WLScanNetworkResultGet(&buffer.value, 1), WL_SUCCESS);
}

// Frames the radio never sends, through the scripted mailbox.
class ScriptedScanTest : public InfoTest {
protected:
    void SetUp() override {
        InfoTest::SetUp();
        // driver_ replaces the simulated radio with a mailbox that returns only the frames a test
        // pushes.
        driver_ = &StartScripted("xp");
    }
    ScriptedDriver* driver_ = nullptr;
};

// The tag sets the channel and the last BSSID byte, so an entry can be identified after the read.
// A nameLength of -1 claims the name's true size; any other value is claimed as given, whatever
// the name holds.
std::vector<std::uint8_t> Entry(std::uint8_t tag, const std::string& name = "net", int nameLength = -1) {
    return ScanEntryBytes(tag, 40, 100, Bssid{0x00, 0x11, 0x22, 0x33, 0x44, tag}, 100, 1,
                          static_cast<std::uint16_t>(nameLength < 0 ? name.size() : nameLength), name);
}

TEST_F(ScriptedScanTest, FramesOfEveryShapeGiveTheirWholeEntries) {
    const struct {
        const char* name;
        std::uint16_t length;  // the length word the frame claims
        std::size_t entries;   // entries carried
        int result;
        unsigned count;
    } kCases[] = {
        {"length 1", 1, 0, WL_SUCCESS, 0},
        // A length of 0 carries no type word: it reads as an empty mailbox.
        {"length 0", 0, 0, WL_DATA_NOT_AVAILABLE, 0},
        {"one entry", 26, 1, WL_SUCCESS, 1},
        {"one entry and a stray word", 27, 1, WL_SUCCESS, 1},
        {"almost two entries", 50, 2, WL_SUCCESS, 1},
        {"length 801", 801, 32, WL_SUCCESS, 32},
        {"33 entries", 826, 33, WL_DATA_NOT_AVAILABLE, 0},
        {"claims more than the block", 0xFFFF, 32, WL_DATA_NOT_AVAILABLE, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The store is cleared before each case, so a failed scan cannot be judged by an earlier
        // case's results.
        wlapi::testing::ResetScanStore();
        std::vector<std::vector<std::uint8_t>> entries;
        for (std::size_t i = 0; i < c.entries; ++i) entries.push_back(Entry(static_cast<std::uint8_t>(i + 1)));
        MailboxFrame frame = ScanFrame(entries);
        frame.length = c.length;
        driver_->Push(frame);
        unsigned num = 0xBDBD;
        EXPECT_EQ(WLScanAPGet(&num), c.result);
        EXPECT_EQ(num, c.result == WL_SUCCESS ? c.count : 0xBDBDu);
        auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
        // Asking for one past the count is refused, which proves the store holds exactly count
        // entries.
        EXPECT_EQ(WLScanNetworkResultGet(&buffer.value, c.count + 1), WL_INVALID_PARAMETER);
        if (c.count > 0) {
            ASSERT_EQ(WLScanNetworkResultGet(&buffer.value, c.count), WL_SUCCESS);
            // The last stored entry carries the tag equal to count, so entries are kept in frame
            // order.
            EXPECT_EQ(buffer.value.BSSID[5], c.count);
            EXPECT_EQ(buffer.value.Channel, c.count);
            EXPECT_TRUE(buffer.TailIntact());
        }
    }
}

TEST_F(ScriptedScanTest, EmptyMailboxEndsTheScanAtOnce) {
    unsigned num = 0xBD;
    EXPECT_EQ(WLScanAPGet(&num), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(num, 0xBDu);
    // An empty mailbox is read once, and the scan fails at once, without waiting.
    EXPECT_EQ(driver_->MailboxReads(), 1);
    EXPECT_FALSE(wlapi::Connected);
}

TEST_F(ScriptedScanTest, ResultsAfterOtherFramesAreFound) {
    driver_->Push(LinkAnswerFrame("Somebody"));
    driver_->Push(MailboxFrame{0x1234, 3, {1, 2, 3, 4}});
    driver_->Push(ScanFrame({Entry(7), Entry(8)}));
    driver_->Push(ScanFrame({Entry(9)}));  // not read: the first results end the scan
    unsigned num = 0;
    EXPECT_EQ(WLScanAPGet(&num), WL_SUCCESS);
    EXPECT_EQ(num, 2u);
    // The link answer and the 0x1234 frame are skipped. The third read finds results, and the
    // fourth frame is never read.
    EXPECT_EQ(driver_->MailboxReads(), 3);
}

TEST_F(ScriptedScanTest, ScanGivesUpAfterEightSeconds) {
    // Forty frames of another type keep the mailbox busy without ever giving results.
    for (int i = 0; i < 40; ++i) driver_->Push(MailboxFrame{0x0822, 2, {0, 0}});
    clock_.Advance(1000 - clock_.NowMs() % 1000);  // start on a whole second
    const std::uint64_t before = clock_.SleptMs();
    unsigned num = 0xBD;
    EXPECT_EQ(WLScanAPGet(&num), WL_DATA_NOT_AVAILABLE);
    // Polls every 500 ms until more than 8 whole seconds have passed.
    EXPECT_EQ(driver_->MailboxReads(), 18);
    // 18 reads at 500 ms each account for the 9000 ms slept.
    EXPECT_EQ(clock_.SleptMs() - before, 9000u);
    EXPECT_EQ(num, 0xBDu);
}

TEST_F(ScriptedScanTest, NamesAreCutToTheirThirtyTwoBytes) {
    const struct {
        int claimed;
        std::string name;
        std::string ssid;
    } kCases[] = {
        {0, "ignored", ""},
        {5, "Short-and-more", "Short"},
        {32, std::string(32, 'N'), std::string(32, 'N')},
        {33, std::string(32, 'L'), std::string(32, 'L')},
        {0xFFFF, std::string(32, 'H'), std::string(32, 'H')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.claimed);
        driver_->Push(ScanFrame({Entry(1, c.name, c.claimed)}));
        unsigned num = 0;
        ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
        auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
        ASSERT_EQ(WLScanNetworkResultGet(&buffer.value, 1), WL_SUCCESS);
        EXPECT_EQ(std::string(buffer.value.SSID), c.ssid);
        EXPECT_EQ(std::string(buffer.value.APName), "u n k n o w n");
        EXPECT_TRUE(buffer.TailIntact());
    }
}

// The associated access point as the simulated driver reports it.
Bssid Associated(sim::Simulator& s) { return s.Status(0).bssid; }

class LinkTestTest : public ScriptedScanTest {
protected:
    // Scans a frame holding an entry for the associated access point (entry
    // 1) and one other (entry 2).
    void ScanWithAssociatedEntry() {
        const Bssid current = Associated(driver_->sim());
        ASSERT_NE(current, Bssid{}) << "the scenario's adapter is associated";
        driver_->Push(ScanFrame({ScanEntryBytes(1, 40, 120, current, 100, 1, 4, "Home"), Entry(2)}));
        unsigned num = 0;
        ASSERT_EQ(WLScanAPGet(&num), WL_SUCCESS);
        ASSERT_EQ(num, 2u);
        ClearTrace();
    }
};

TEST_F(LinkTestTest, OnlyTheAssociatedAccessPointIsAsked) {
    ScanWithAssociatedEntry();
    auto other = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    EXPECT_EQ(WLScanAPResultGet(&other.value, 2), WL_SUCCESS);
    EXPECT_EQ(std::string(other.value.APName), "u n k n o w n");
    EXPECT_EQ(Count("diag 78"), 0u);
    // Reading entry 2 sends nothing at all and keeps the placeholder name.
    EXPECT_TRUE(Requests().empty()) << "no request at all for another access point";

    driver_->Push(LinkAnswerFrame("North-Wing"));
    auto mine = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    EXPECT_EQ(WLScanAPResultGet(&mine.value, 1), WL_SUCCESS);
    // The answer's name replaces the placeholder, while the SSID from the scan stays as it was.
    EXPECT_EQ(std::string(mine.value.APName), "North-Wing");
    EXPECT_EQ(std::string(mine.value.SSID), "Home");
    EXPECT_TRUE(mine.TailIntact());
    EXPECT_EQ(Count("diag 78"), 1u);
    // The link test connects and disconnects around its message, leaving the adapter disconnected.
    EXPECT_FALSE(wlapi::Connected);
}

TEST_F(LinkTestTest, TheMessageNamesBothEnds) {
    ScanWithAssociatedEntry();
    driver_->Push(LinkAnswerFrame("x"));
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    ASSERT_EQ(WLScanAPResultGet(&buffer.value, 1), WL_SUCCESS);
    const sim::TraceEntry* diag = nullptr;
    const auto trace = driver_->sim().Trace();
    for (const auto& e : trace)
        if (e.function == sim::kFnDiagMsg) diag = &e;
    ASSERT_NE(diag, nullptr);
    ASSERT_EQ(diag->length, 78);
    ASSERT_GE(diag->request.size(), 12u + 22u);
    // The message is padded to its full 78 bytes, so the comparison covers the zero tail.
    std::vector<std::uint8_t> message(diag->request.begin() + 12, diag->request.end());
    message.resize(78, 0);
    const Bssid current = Associated(driver_->sim());
    const auto mac = driver_->sim().scenario().adapters[0].mac;
    std::vector<std::uint8_t> expected(78, 0);
    // The message begins with the associated BSSID, then the adapter's own MAC, then the fixed
    // bytes in kRest; the rest is zero.
    std::memcpy(&expected[0], current.data(), 6);
    std::memcpy(&expected[6], mac.data(), 6);
    const std::uint8_t kRest[] = {0x00, 0x42, 0xAA, 0xAA, 0x03, 0x00, 0x60, 0x1D, 0x00, 0x01};
    std::memcpy(&expected[12], kRest, sizeof kRest);
    EXPECT_EQ(message, expected);
}

TEST_F(LinkTestTest, AnswersAndTheirAbsence) {
    const struct {
        const char* name;
        std::vector<MailboxFrame> script;
        int result;
        std::string apName;
        int reads;
    } kCases[] = {
        {"answered", {LinkAnswerFrame("Alpha")}, WL_SUCCESS, "Alpha", 2},
        {"answered twice", {LinkAnswerFrame("First"), LinkAnswerFrame("Second")}, WL_SUCCESS, "Second", 3},
        {"answer among other frames", {ScanFrame({Entry(3)}), LinkAnswerFrame("Gamma")}, WL_SUCCESS, "Gamma", 3},
        {"unanswered", {}, WL_DATA_NOT_AVAILABLE, "u n k n o w n", 1},
        {"no terminating NUL", {LinkAnswerFrame(std::string(40, 'Z'), false)}, WL_SUCCESS, std::string(32, 'Z'), 2},
        {"empty name", {LinkAnswerFrame("")}, WL_SUCCESS, "", 2},
        {"short answer", {MailboxFrame{0x0822, 2, {'A', 0}}}, WL_SUCCESS, "", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScanWithAssociatedEntry();
        const int readsBefore = driver_->MailboxReads();
        for (const auto& f : c.script) driver_->Push(f);
        auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
        EXPECT_EQ(WLScanAPResultGet(&buffer.value, 1), c.result);
        EXPECT_EQ(std::string(buffer.value.APName), c.apName);
        EXPECT_TRUE(buffer.TailIntact());
        EXPECT_EQ(driver_->MailboxReads() - readsBefore, c.reads);
    }
}

TEST_F(LinkTestTest, UnansweredUntilTheDeadline) {
    ScanWithAssociatedEntry();
    // Frames that are not answers keep the mailbox busy. After 18 reads the deadline passes, and
    // the placeholder name stays.
    for (int i = 0; i < 40; ++i) driver_->Push(MailboxFrame{0x4321, 2, {0, 0}});
    const int readsBefore = driver_->MailboxReads();
    clock_.Advance(1000 - clock_.NowMs() % 1000);  // start on a whole second
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    EXPECT_EQ(WLScanAPResultGet(&buffer.value, 1), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(std::string(buffer.value.APName), "u n k n o w n");
    EXPECT_EQ(driver_->MailboxReads() - readsBefore, 18);
}

TEST_F(LinkTestTest, KeepsAnExistingConnection) {
    ScanWithAssociatedEntry();
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    ClearTrace();
    driver_->Push(LinkAnswerFrame("Alpha"));
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    EXPECT_EQ(WLScanAPResultGet(&buffer.value, 1), WL_SUCCESS);
    EXPECT_TRUE(wlapi::Connected);
    // With a connection already open, the link test neither connects nor disconnects.
    EXPECT_EQ(Count("connect"), 0u);
    EXPECT_EQ(Count("disconnect"), 0u);
}

TEST_F(ScanTest, LinkTestOnTheSimulatedRadio) {
    sim::Simulator& s = StartSim("xp");
    unsigned num = 0;
    ASSERT_EQ(WLScanNetworkGet(&num), WL_SUCCESS);
    const Bssid current = s.Status(0).bssid;
    std::string associatedName;
    for (const auto& ap : s.AccessPoints())
        if (ap.bssid == current) associatedName = ap.linkTestName;
    ASSERT_FALSE(associatedName.empty());
    ClearTrace();
    int named = 0;
    // Only the associated access point gets its name from the link test. The others keep the
    // placeholder, and one diag 78 request goes out over the whole loop.
    for (unsigned n = 1; n <= num; ++n) {
        auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
        ASSERT_EQ(WLScanAPResultGet(&buffer.value, n), WL_SUCCESS);
        if (std::memcmp(buffer.value.BSSID, current.data(), 6) == 0) {
            EXPECT_EQ(std::string(buffer.value.APName), associatedName);
            ++named;
        } else {
            EXPECT_EQ(std::string(buffer.value.APName), "u n k n o w n");
        }
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(Count("diag 78"), 1u);
}

TEST_F(LinkTestTest, TraceShowsTheInternalSteps) {
    ScanWithAssociatedEntry();
    LogCapture log;
    driver_->Push(LinkAnswerFrame("Alpha"));
    auto buffer = TypedBuffer<ScanResultBuffer>(ScanResultBufferType);
    ASSERT_EQ(WLScanAPResultGet(&buffer.value, 1), WL_SUCCESS);
    const std::string text = log.Text();
    // The search resumes where the last match ended, so these lines must appear in this order.
    // WLAPNameGet connects, LinkTest reads the adapter's MAC and sends the message, and the
    // disconnect comes before WLAPNameGet returns.
    const char* kOrder[] = {
        ">>> entering WLScanAPResultGet ***",
        ">>> entering WLScanNetworkResultGet ***",
        ">>> entering WLAPNameGet ***",
        ">>> entering WLConnect ***",
        ">>> entering LinkTest ***",
        ">>> entering WLOwnMACAddressGet ***",
        "uil <uil_send_diag_msg> returned (0x0, 0)",
        "<<< function <LinkTest> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)",
        ">>> entering WLDisconnect ***",
        "<<< function <WLAPNameGet> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)",
        "<<< function <WLScanAPResultGet> returned [NORMAL RETURN] (WL_SUCCESS, 0x0, 0)",
    };
    std::size_t at = 0;
    for (const char* line : kOrder) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

}  // namespace
}  // namespace wlapi_info
