// The driver model through the machine's device I/O control, in process.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <skyvane/build_config.h>

#include "client.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace {

using simtest::Block;
using simtest::Client;
using simtest::Text;
using simtest::TextOf;

const char* kGuid = "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C01}";
// Address of the access point the xp scenario joins first; the scan results list it first, on
// channel 1.
const std::array<std::uint8_t, 6> kOfficeNorth{0x00, 0x60, 0x1D, 0xA0, 0x00, 0x01};

// Each test gets a temporary machine, a virtual clock, an in-process simulator started from the xp
// scenario and a connected client.
class SimModel : public ::testing::Test {
protected:
    void SetUp() override { Start(*sim::LoadScenario("xp", nullptr)); }
    // Replaces the running simulator: the client is reset first so its handle closes before the
    // old host goes away, then a new host starts and a new client opens and connects.
    void Start(sim::Scenario s) {
        client_.reset();
        host_.reset();
        std::string error;
        host_ = sim::InProcessSim::Start(std::move(s), &error);
        ASSERT_NE(host_, nullptr) << error;
        client_ = std::make_unique<Client>(kGuid);
        ASSERT_TRUE(client_->open()) << client_->lastError();
        ASSERT_EQ(client_->Connect().result(), 0);
    }
    // Closes the client before the simulator, in the same order Start uses.
    void TearDown() override {
        client_.reset();
        host_.reset();
    }
    // Reads a one-word record: length 2 counts the type word plus one data word, and word(0) is
    // that data word.
    std::uint16_t Word(std::uint16_t type) { return client_->Get(type, 2).word(0); }
    Client& c() { return *client_; }
    sim::Simulator& model() { return host_->sim(); }

    testsupport::TempMachine machine_;
    platform::VirtualClock clock_;
    // Declared after clock_ so it is built from an initialized clock; while it lives, the
    // simulator's delays pass only through clock_.Advance.
    platform::ScopedClock useClock_{clock_};
    std::unique_ptr<sim::InProcessSim> host_;
    std::unique_ptr<Client> client_;
};

// --- association -----------------------------------------------------------

struct AssocCase {
    const char* name;
    std::string desired;
    std::uint16_t portType;
    std::uint16_t createIbss;
    std::uint16_t radio;
    std::uint16_t portStatus;
    std::string ssid;
    std::uint16_t channel;
};

TEST_F(SimModel, AssociationFollowsNameTypeRadioAndCreatedNetwork) {
    const AssocCase cases[] = {
        // name                   desired           type ibss radio  port  ssid              ch
        {"empty joins strongest", "",               1,   0,   1,     4,    "Skyvane-Office", 1},
        {"ANY joins strongest",   "ANY",            1,   0,   1,     4,    "Skyvane-Office", 1},
        {"any joins strongest",   "any",            1,   0,   1,     4,    "Skyvane-Office", 1},
        {"named network",         "Guest",          1,   0,   1,     4,    "Guest",          11},
        {"unknown name searches", "Elsewhere",      1,   0,   1,     2,    "",               3},
        {"unknown name created",  "Elsewhere",      1,   1,   1,     3,    "Elsewhere",      3},
        {"joins existing IBSS",   "PartyNet",       1,   1,   1,     3,    "PartyNet",       3},
        {"IBSS ignored in BSS",   "PartyNet",       1,   0,   1,     2,    "",               3},
        {"radio off",             "Guest",          1,   0,   0,     1,    "",               3},
        {"ad hoc demo mode",      "Guest",          3,   0,   1,     3,    "",               3},
    };
    // Each case writes all four settings and then applies them in one step.
    for (const AssocCase& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(c().Put(sim::kRecPortType, {k.portType}).result(), 0);
        ASSERT_EQ(c().Put(sim::kRecCreateIbss, {k.createIbss}).result(), 0);
        ASSERT_EQ(c().Put(sim::kRecRadioSwitch, {k.radio}).result(), 0);
        ASSERT_EQ(c().Put(sim::kRecDesiredSsid, Text(k.desired)).result(), 0);
        ASSERT_EQ(c().Action(sim::kActApply).result(), 0);
        EXPECT_EQ(Word(sim::kRecPortStatus), k.portStatus);
        EXPECT_EQ(TextOf(c().Get(sim::kRecCurrentSsid, 18).words()), k.ssid);
        EXPECT_EQ(Word(sim::kRecCurrentChannel), k.channel);
        Block q = c().Get(sim::kRecCommsQuality, 4);
        // Quality above 25 exactly when the port status is 4, and a nonzero transmit rate exactly
        // when the status is at least 3.
        EXPECT_EQ(q.word(0) > 25, k.portStatus == 4) << "quality " << q.word(0);
        EXPECT_EQ(Word(sim::kRecTxRate) != 0, k.portStatus >= 3);
    }
}

TEST_F(SimModel, StrongestAccessPointLeavesRangeAndTheOtherTakesOver) {
    Block b = c().Get(sim::kRecCurrentBssid, 4);
    // BSSID words are little-endian byte pairs: 00 60 gives 0x6000 in word 0, and the last pair 00
    // 01 gives 0x0100 in word 2.
    EXPECT_EQ(b.word(0), 0x6000);
    EXPECT_EQ(b.word(2), 0x0100);
    // Losing the office north access point moves the link to the one ending in 00:02, on channel
    // 6.
    model().SetInRange(kOfficeNorth, false);
    EXPECT_EQ(Word(sim::kRecCurrentChannel), 6);
    EXPECT_EQ(c().Get(sim::kRecCurrentBssid, 4).word(2), 0x0200);
    // Lowering the second access point's signal to 10 lets office north win again once it is back
    // in range, so the channel returns to 1.
    model().SetSignal({0x00, 0x60, 0x1D, 0xA0, 0x00, 0x02}, 10);
    model().SetInRange(kOfficeNorth, true);
    EXPECT_EQ(Word(sim::kRecCurrentChannel), 1);
    ASSERT_TRUE(model().RemoveAccessPoint(kOfficeNorth));
    ASSERT_TRUE(model().RemoveAccessPoint({0x00, 0x60, 0x1D, 0xA0, 0x00, 0x02}));
    EXPECT_EQ(Word(sim::kRecPortStatus), 4);  // "Guest" is left
    EXPECT_EQ(TextOf(c().Get(sim::kRecCurrentSsid, 18).words()), "Guest");
}

TEST_F(SimModel, StatusRecordsCarryRadioAndApFlags) {
    struct {
        std::uint16_t radio, apMode, radioFlag, apFlag;
    } cases[] = {{1, 0, 0xC000, 0}, {0, 0, 0, 0}, {1, 1, 0xC000, 0xC000}, {0, 1, 0, 0xC000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "radio " << k.radio << " ap " << k.apMode);
        ASSERT_EQ(c().Put(sim::kRecRadioSwitch, {k.radio}).result(), 0);
        ASSERT_EQ(c().Put(sim::kRecApStatus, {k.apMode}).result(), 0);
        ASSERT_EQ(c().Action(sim::kActApply).result(), 0);
        Block radio = c().Get(sim::kRecDriverStatus, 15);
        Block ap = c().Get(sim::kRecApStatus, 15);
        ASSERT_EQ(radio.length(), 15);
        ASSERT_EQ(ap.length(), 15);
        EXPECT_EQ(radio.word(10), k.radioFlag);
        EXPECT_EQ(ap.word(10), k.apFlag);
    }
}

// --- apply and range checks -------------------------------------------------

TEST_F(SimModel, SettingsThatNeedTheApplyWaitForIt) {
    struct {
        std::uint16_t type;
        std::uint16_t value;
        bool waits;
    } cases[] = {{0xFC03, 9, true}, {0xFC07, 1000, true}, {0x0902, 0, true},
                 {0xFC83, 500, false}, {0xFC81, 1, false}, {0xFCB1, 2, false}, {0xFFF9, 200, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.type);
        std::uint16_t before = Word(k.type);
        ASSERT_EQ(c().Put(k.type, {k.value}).result(), 0);
        EXPECT_EQ(Word(k.type), k.waits ? before : k.value);
        // Pending on adapter 0 holds a value exactly for the waiting records.
        EXPECT_EQ(model().Pending(0, k.type).has_value(), k.waits);
        ASSERT_EQ(c().Action(sim::kActApply).result(), 0);
        EXPECT_EQ(Word(k.type), k.value);
        EXPECT_FALSE(model().Pending(0, k.type).has_value());
    }
    EXPECT_EQ(Word(sim::kRecPortStatus), 1);  // the radio went off with its apply
}

TEST_F(SimModel, WritesAreCheckedAgainstTheirRecord) {
    struct {
        const char* name;
        std::uint16_t type;
        std::vector<std::uint16_t> data;
        std::uint16_t result;
    } cases[] = {
        {"port type 0", 0xFC00, {0}, 255},
        {"port type 4", 0xFC00, {4}, 255},
        {"port type 3", 0xFC00, {3}, 0},
        {"max data length 349", 0xFC07, {349}, 255},
        {"max data length 2304", 0xFC07, {2304}, 0},
        {"channel 15", 0xFC03, {15}, 255},
        {"two words for one", 0xFC03, {1, 2}, 8},
        {"group own address", 0xFC01, {0x0001, 0x5E00, 0x0100}, 255},
        {"group station address", 0xFFF7, {0x0001, 0x5E00, 0x0100}, 0},
        {"name of 32 bytes", 0xFC04, Text(std::string(32, 'x')), 0},
        {"name count of 33", 0xFC04, Text(std::string(32, 'x')), 255},
        {"read-only port status", 0xFD40, {4}, 255},
        {"read-only identity", 0x0826, {48, 1, 7, 44}, 255},
        {"unknown record", 0x1234, {1}, 255},
        {"key of length 7", 0xFCB0, std::vector<std::uint16_t>(32, 0), 0},
    };
    // The initializer can't express these, so they are patched in: case 10 keeps 32 name bytes but
    // claims a count of 33, and case 14 claims a key length of 7 and must be refused.
    cases[10].data[0] = 33;
    cases[14].data[0] = 7;
    cases[14].result = 255;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // 255 marks a refused value, and 8 a data length that does not match the record.
        EXPECT_EQ(c().Put(k.type, k.data).result(), k.result);
    }
    EXPECT_EQ(Word(0xFC00), 1);  // nothing refused reached the record; 3 waits for the apply
}

// --- reads ------------------------------------------------------------------

TEST_F(SimModel, ShortReadAnswersLenWithTheRealLengthAndWhatFits) {
    // A read of the 480-byte card information with room for 9 words.
    Block probe = c().Get(0xFD13, 241);
    ASSERT_EQ(probe.result(), 0);
    ASSERT_EQ(probe.length(), 241);
    ASSERT_NE(probe.word(9), 0);
    // Room for 10 counts the type word, leaving 9 data words; the answer reports kResLen with the
    // record's real length 241 and copies only those 9 words.
    Block small = c().Get(0xFD13, 10);
    EXPECT_EQ(small.result(), sim::kResLen);
    EXPECT_EQ(small.length(), 241);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(small.word(i), probe.word(i)) << i;
    EXPECT_EQ(small.word(9), 0) << "a word past the caller's room was written";
}

TEST_F(SimModel, UnknownRecordsAreRefusedWithoutData) {
    for (std::uint16_t type : {0x0821, 0x0900, 0xFC10, 0xFD45, 0xFFF1, 0x1234}) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        Block b = c().Get(type, 20);
        EXPECT_NE(b.result(), 0);
        // The length echoes the caller's 20 while no data word is filled.
        EXPECT_EQ(b.length(), 20);
        EXPECT_EQ(b.word(0), 0);
    }
}

TEST_F(SimModel, EveryRecordOfTheTableReadsWithAPlausibleLength) {
    struct {
        std::uint16_t type, length;
    } cases[] = {{0xFC00, 2},  {0xFC01, 4},  {0xFC02, 18}, {0xFC0E, 18}, {0xFD02, 5},  {0xFD03, 6},
                 {0xFD0A, 7},  {0xFD11, 18}, {0xFD13, 241}, {0xFD20, 5}, {0xFD21, 6},  {0xFD43, 4},
                 {0xFD46, 7},  {0xFD4D, 3},  {0xFDC6, 6},  {0xF100, 57}, {0x0825, 15}, {0x0826, 5},
                 {0x0827, 6},  {0x0901, 15}, {0x0902, 2},  {0xFFF0, 257}, {0xFFFF, 16}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.type);
        // 4097 gives room for any record, so the reported length is the record's own: 241 for
        // 0xFD13 is 240 data words (480 bytes) plus the type word.
        Block b = c().Get(k.type, 4097);
        EXPECT_EQ(b.result(), 0);
        EXPECT_EQ(b.length(), k.length);
        EXPECT_EQ(b.type(), k.type);
    }
    Block id = c().Get(0x0826, 5);
    EXPECT_EQ(id.words(), (std::vector<std::uint16_t>{48, 1, 7, 44}));
    Block range = c().Get(0x0827, 6);
    EXPECT_EQ(range.word(2), 48);
    EXPECT_LE(range.word(3), 99);
    EXPECT_GE(range.word(4), 1);
}

// --- scan and mailbox ---------------------------------------------------------

TEST_F(SimModel, ScanResultsArriveInTheMailboxAfterTheDelay) {
    Block empty = c().Get(sim::kRecMailbox, 801);
    EXPECT_EQ(empty.result(), 0);
    EXPECT_EQ(empty.type(), sim::kRecMailbox);
    // An empty mailbox answers with its own type and length 1, the type word alone.
    EXPECT_EQ(empty.length(), 1);

    ASSERT_EQ(c().Action(sim::kActScan).result(), 0);
    // One millisecond short of scanDelayMs the mailbox is still empty; the last millisecond
    // delivers the frame.
    clock_.Advance(model().scenario().scanDelayMs - 1);
    EXPECT_EQ(c().Get(sim::kRecMailbox, 801).type(), sim::kRecMailbox) << "results came before the delay";
    clock_.Advance(1);
    Block frame = c().Get(sim::kRecMailbox, 801);
    ASSERT_EQ(frame.result(), 0);
    ASSERT_EQ(frame.type(), sim::kRecScanResults);
    // Data bytes are 2 × length − 2 because length counts the type word, and each entry is 50
    // bytes: length 101 would mean 200 bytes and 4 entries.
    ASSERT_EQ((2 * frame.length() - 2) % 50, 0);
    const std::size_t entries = (2 * frame.length() - 2) / 50;
    EXPECT_EQ(entries, model().AccessPoints().size());
    // Byte 12 is the first data byte, after the header whose function, length and type words sit
    // at bytes 6, 8 and 10.
    const std::uint8_t* e = &frame.bytes[12];
    EXPECT_EQ(e[0] | e[1] << 8, 1);       // channel
    EXPECT_EQ(e[2] | e[3] << 8, 40);      // noise
    EXPECT_EQ(e[4] | e[5] << 8, 120);     // signal
    EXPECT_EQ(0, std::memcmp(e + 6, kOfficeNorth.data(), 6));
    EXPECT_EQ(e[12] | e[13] << 8, 100);   // beacon interval
    EXPECT_EQ(e[16] | e[17] << 8, 14);    // name length
    EXPECT_EQ(0, std::memcmp(e + 18, "Skyvane-Office", 14));
    // The fourth entry is a hidden network, so its name length is 0.
    const std::uint8_t* hidden = e + 3 * 50;
    EXPECT_EQ(hidden[16] | hidden[17] << 8, 0);
    // Reading a frame takes it out, so the next read finds the mailbox empty again.
    EXPECT_EQ(c().Get(sim::kRecMailbox, 801).type(), sim::kRecMailbox) << "a frame was read twice";
}

TEST_F(SimModel, ScanSeesOnlyWhatIsInRangeAndFailsWithTheRadioOff) {
    model().SetInRange(kOfficeNorth, false);
    ASSERT_EQ(c().Action(sim::kActScan).result(), 0);
    clock_.Advance(1000);
    Block frame = c().Get(sim::kRecMailbox, 801);
    // With one access point out of range the frame holds one entry fewer than the scenario's list.
    EXPECT_EQ((2 * frame.length() - 2) / 50, model().AccessPoints().size() - 1);
    ASSERT_EQ(c().Put(sim::kRecRadioSwitch, {0}).result(), 0);
    ASSERT_EQ(c().Action(sim::kActApply).result(), 0);
    // Once the radio is switched off and applied, a scan request is refused.
    EXPECT_NE(c().Action(sim::kActScan).result(), 0);
}

// A 78-byte diagnostic message: destination address, then the sender address, then ten fixed
// bytes, with everything after them zero.
std::vector<std::uint8_t> LinkTestMessage(const std::array<std::uint8_t, 6>& dest) {
    std::vector<std::uint8_t> m(78, 0);
    std::memcpy(m.data(), dest.data(), 6);
    const std::uint8_t own[6] = {0x00, 0x60, 0x1D, 0x12, 0x34, 0x56};
    std::memcpy(m.data() + 6, own, 6);
    const std::uint8_t rest[10] = {0x00, 0x42, 0xAA, 0xAA, 0x03, 0x00, 0x60, 0x1D, 0x00, 0x01};
    std::memcpy(m.data() + 12, rest, 10);
    return m;
}

TEST_F(SimModel, LinkTestToAKnownAccessPointIsAnsweredWithItsName) {
    std::vector<std::uint8_t> shortMessage = LinkTestMessage(kOfficeNorth);
    // Dropping one byte gives a 77-byte message, which must get no answer.
    shortMessage.pop_back();
    struct {
        const char* name;
        std::vector<std::uint8_t> msg;
        std::string answer;  // empty: no answer
    } cases[] = {
        {"known", LinkTestMessage(kOfficeNorth), "Office-AP-North"},
        {"unknown BSSID", LinkTestMessage({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), ""},
        {"no link test name", LinkTestMessage({0x02, 0x1C, 0x7E, 0x00, 0x00, 0x05}), ""},
        {"short message", shortMessage, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(c().Diag(k.msg).result(), 0);
        // 600 ms of virtual time lets any answer reach the mailbox before it is read.
        clock_.Advance(600);
        Block b = c().Get(sim::kRecMailbox, 64);
        ASSERT_EQ(b.result(), 0);
        if (k.answer.empty()) {
            EXPECT_EQ(b.type(), sim::kRecMailbox);
            continue;
        }
        ASSERT_EQ(b.type(), sim::kRecLinkTestAnswer);
        // The name starts at byte 76 counted from the length word.
        const char* name = reinterpret_cast<const char*>(&b.bytes[8 + 76]);
        EXPECT_EQ(std::string(name), k.answer);
    }
}

// --- key texts ------------------------------------------------------------------

std::array<std::uint8_t, 76> KeyBlock(std::uint16_t keyId, std::uint16_t on,
                                      const std::vector<std::string>& keys) {
    // 76 bytes laid out like a request: 4-byte tag, key id at 4, on flag at 6, length 33 at 8 and
    // type 0xFCB0 little-endian at 10 and 11, then four 16-byte slots from 12, each a length word
    // and its key bytes; 33 is the 32 data words of the slots plus the type word.
    std::array<std::uint8_t, 76> b{};
    std::memcpy(b.data(), SKYVANE_KEY_BLOCK_TAG, 4);
    b[4] = static_cast<std::uint8_t>(keyId);
    b[6] = static_cast<std::uint8_t>(on);
    b[8] = 33;
    b[10] = 0xB0;
    b[11] = 0xFC;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        b[12 + 16 * i] = static_cast<std::uint8_t>(keys[i].size());
        std::memcpy(&b[14 + 16 * i], keys[i].data(), keys[i].size());
    }
    return b;
}

// The encoding written out character by character, independent of the
// simulator's bit-string form.
std::string ReferenceEncode(const std::array<std::uint8_t, 76>& bytes) {
    // A seed byte from the characters of SKYVANE_CRYPT_CODE, each step s = ch + (s XOR ch) kept to
    // 8 bits by the cast.
    std::uint8_t s = 0;
    for (const char* p = SKYVANE_CRYPT_CODE; *p; ++p) {
        auto ch = static_cast<std::uint8_t>(*p);
        s = static_cast<std::uint8_t>(ch + (s ^ ch));
    }
    char text[104] = {};
    std::size_t p = 0;
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        // Each byte is XORed with s + j modulo 256, so equal bytes at different positions encode
        // differently.
        auto v = static_cast<std::uint8_t>(bytes[j] ^ static_cast<std::uint8_t>(s + j));
        // Three bytes become four 6-bit digits, each offset by 38: case 0 starts two characters,
        // case 1 completes the second and starts a third, case 2 completes that and writes the
        // fourth.
        switch (j % 3) {
        case 0:
            text[p] = static_cast<char>(38 + (v >> 2));
            text[p + 1] = static_cast<char>(38 + ((v & 3) << 4));
            break;
        case 1:
            text[p] = static_cast<char>(text[p] + (v >> 4));
            text[p + 1] = static_cast<char>(38 + ((v & 15) << 2));
            break;
        case 2:
            text[p] = static_cast<char>(text[p] + (v >> 6));
            text[p + 1] = static_cast<char>(38 + (v & 63));
            ++p;
            break;
        }
        ++p;
        // Keeps the text terminated after the last character written; for 76 bytes p ends at 101,
        // giving 25 × 4 + 2 = 102 characters.
        text[p + 1] = '\0';
    }
    return std::string(text);
}

TEST_F(SimModel, KeyTextIsDecodedIntoTheDefaultKeys) {
    auto block = KeyBlock(2, 1, {"abcde", "", "0123456789abc", ""});
    std::string text = sim::EncodeKeyBlock(block);
    ASSERT_EQ(text, ReferenceEncode(block));
    ASSERT_EQ(text.size(), 102u);
    std::string sent = text + '\0';  // 103 bytes: length 52 words
    Block w = c().PutBytes(sim::kRecKeyText, sent);
    ASSERT_EQ(w.result(), 0);
    // The block's key id 2 becomes the transmit key id and its on flag 1 shows in 0xFC20.
    EXPECT_EQ(Word(sim::kRecTxKeyId), 2);
    EXPECT_EQ(Word(0xFC20), 1);
    auto keys = model().Record(0, sim::kRecDefaultKeys);
    ASSERT_TRUE(keys);
    Block read = c().Get(sim::kRecDefaultKeys, 33);
    // Default keys read back lengths only: 5 for abcde in word 0 and 13 in word 16, the third
    // slot's length word at data byte 32; word 1 stays 0.
    EXPECT_EQ(read.word(0), 5);
    EXPECT_EQ(read.word(16), 13);
    EXPECT_EQ(read.word(1), 0) << "key bytes were given back";
}

TEST_F(SimModel, KeyTextsThatDoNotDecodeAreRefused) {
    auto good = KeyBlock(1, 1, {"abcde"});
    auto wrongTag = good;
    wrongTag[0] ^= 0x20;
    auto badLength = KeyBlock(0, 1, {"abcdef"});
    auto badType = good;
    badType[10] = 0xB1;
    std::string outOfRange = sim::EncodeKeyBlock(good);
    // '~' lies above 101, the highest character the 38-based digits can produce.
    outOfRange[50] = '~';
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"wrong tag", sim::EncodeKeyBlock(wrongTag)},
        {"key of six bytes", sim::EncodeKeyBlock(badLength)},
        {"wrong record type", sim::EncodeKeyBlock(badType)},
        {"character outside the alphabet", outOfRange},
        {"cut short", sim::EncodeKeyBlock(good).substr(0, 100)},
        {"empty", std::string(2, '\0')},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_NE(c().PutBytes(sim::kRecKeyText, k.text + '\0').result(), 0);
        // After each refused text the transmit key id and 0xFC20 still read 0, so a failed decode
        // changes nothing.
        EXPECT_EQ(Word(sim::kRecTxKeyId), 0);
        EXPECT_EQ(Word(0xFC20), 0);
    }
    // The unchanged block still decodes, so each refusal above comes from its single change.
    EXPECT_TRUE(sim::DecodeKeyText(sim::EncodeKeyBlock(good)));
}

// --- connect, busy, faults, malformed requests ---------------------------------

TEST_F(SimModel, ConnectsAnswerBusyZeroContextOrAContext) {
    model().SetBusyConnects(0, 3);
    // Three connects answer kResInUse before the fourth succeeds with a nonzero context.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c().Connect().result(), sim::kResInUse) << i;
    Block ok = c().Connect();
    EXPECT_EQ(ok.result(), 0);
    EXPECT_NE(ok.context(), 0u);
    model().SetZeroContext(0, true);
    Block zero = c().Connect();
    EXPECT_EQ(zero.result(), 0);
    EXPECT_EQ(zero.context(), 0u);
    // busyStorm makes every connect answer in use and a plain read answer kResBusy.
    model().SetFault(0, "busyStorm", true);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c().Connect().result(), sim::kResInUse);
    EXPECT_EQ(c().Get(0xFC00, 2).result(), sim::kResBusy);
}

TEST_F(SimModel, FaultsBendTheAnswersAsNamed) {
    struct {
        const char* fault;
        std::uint16_t type;
        bool (*check)(const Block&);
    } reads[] = {
        {"zeroLength", 0xFC00, [](const Block& b) { return b.result() == 0 && b.length() == 0; }},
        {"lengthBeyondBlock", 0xFC00, [](const Block& b) { return b.length() > 4098; }},
        {"incompatibleRange", 0x0827,
         [](const Block& b) { return b.word(2) == 48 && b.word(3) > 99 && b.word(4) > 99; }},
        {"wrongIdentity", 0x0826, [](const Block& b) { return b.word(2) != 7 || b.word(3) != 44; }},
    };
    for (const auto& k : reads) {
        SCOPED_TRACE(k.fault);
        ASSERT_TRUE(model().SetFault(0, k.fault, true));
        // Each fault is checked on and then off, so every check also fails on a normal answer.
        EXPECT_TRUE(k.check(c().Get(k.type, 20)));
        ASSERT_TRUE(model().SetFault(0, k.fault, false));
        EXPECT_FALSE(k.check(c().Get(k.type, 20)));
    }
    const char* scanFaults[] = {"scanNotWhole", "scanOverflow"};
    for (const char* f : scanFaults) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(model().SetFault(0, f, true));
        ASSERT_EQ(c().Action(sim::kActScan).result(), 0);
        clock_.Advance(1000);
        // Room of 4097 words so an overflowing frame still fits.
        Block frame = c().Get(sim::kRecMailbox, 4097);
        ASSERT_EQ(frame.type(), sim::kRecScanResults);
        const unsigned bytes = 2u * frame.length() - 2u;
        if (std::string(f) == "scanNotWhole") {
            EXPECT_NE(bytes % 50, 0u);
        } else {
            EXPECT_GT(bytes / 50, 32u);
        }
        model().SetFault(0, f, false);
    }
    // SetFault returns false for a name it does not know.
    EXPECT_FALSE(model().SetFault(0, "noSuchFault", true));
}

TEST_F(SimModel, HangingOrFailingDriverFailsTheCall) {
    struct {
        const char* fault;
        win::DWORD error;
    } cases[] = {{"hang", win::ERROR_SEM_TIMEOUT}, {"ioctlFailure", win::ERROR_GEN_FAILURE}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fault);
        model().SetFault(0, k.fault, true);
        c().Get(0xFC00, 2);
        EXPECT_EQ(c().lastError(), k.error);
        model().SetFault(0, k.fault, false);
        c().Get(0xFC00, 2);
        // The next successful call leaves lastError at 0, so an error does not stick to the
        // client.
        EXPECT_EQ(c().lastError(), 0u);
    }
}

TEST_F(SimModel, MalformedRequestsGetAnErrorAndServingGoesOn) {
    // A raw handle bypasses Client to make control calls the helper never sends.
    win::HANDLE h = win::CreateFile((std::string("\\\\.\\") + kGuid).c_str(), win::GENERIC_READ, 0,
                                    win::OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> out(sim::kBlockSize, 0);
    std::uint32_t oid = sim::kOidUilRequest, wrongOid = 0x00010101;
    win::DWORD returned = 0;
    // A wrong control code, a wrong OID and output room of 100 bytes, less than a block, are each
    // refused at the call.
    EXPECT_FALSE(win::DeviceIoControl(h, 0x00170003, &oid, 4, out.data(), static_cast<win::DWORD>(out.size()), &returned));
    EXPECT_FALSE(win::DeviceIoControl(h, sim::kIoctlQueryGlobalStats, &wrongOid, 4, out.data(),
                                      static_cast<win::DWORD>(out.size()), &returned));
    EXPECT_FALSE(win::DeviceIoControl(h, sim::kIoctlQueryGlobalStats, &oid, 4, out.data(), 100, &returned));
    win::CloseHandle(h);

    Block unknownFn;
    // Function 9 in the function word is none of the six requests.
    unknownFn.bytes[6] = 9;
    ASSERT_TRUE(c().Exchange(unknownFn));
    EXPECT_EQ(unknownFn.result(), sim::kResWrongIfb);
    Block tooLong;
    // Length 0x1002 goes little-endian into bytes 8 and 9 and type 0xFC00 into 10 and 11; the put
    // is refused with kResWrongIfb.
    tooLong.bytes[6] = sim::kFnPutInfo;
    tooLong.bytes[8] = 0x02;  // 4098
    tooLong.bytes[9] = 0x10;
    tooLong.bytes[10] = 0x00;
    tooLong.bytes[11] = 0xFC;
    ASSERT_TRUE(c().Exchange(tooLong));
    EXPECT_EQ(tooLong.result(), sim::kResWrongIfb);
    // Action 5 fails while 4, 11 and 12 are accepted, and the final read shows serving went on.
    EXPECT_EQ(c().Action(5).result(), sim::kResFailure);
    for (std::uint16_t code : {4, 11, 12}) EXPECT_EQ(c().Action(code).result(), 0) << code;
    EXPECT_EQ(Word(0xFC00), 1) << "serving did not go on";
}

TEST_F(SimModel, TraceKeepsEveryRequestWithItsAnswerInOrder) {
    // Cleared first so only the three calls below are counted.
    model().ClearTrace();
    c().Put(0xFC03, {7});
    c().Get(0xFC03, 2);
    c().Action(sim::kActApply);
    auto t = model().Trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].function, sim::kFnPutInfo);
    EXPECT_EQ(t[0].type, 0xFC03);
    EXPECT_EQ(t[0].length, 2);
    // 14 bytes: the 12-byte header plus one data word, whose low byte at 12 is the 7 written.
    ASSERT_EQ(t[0].request.size(), 14u);
    EXPECT_EQ(t[0].request[12], 7);
    EXPECT_EQ(t[1].function, sim::kFnGetInfo);
    EXPECT_EQ(t[1].result, 0);
    EXPECT_EQ(t[2].type, sim::kActApply);
    for (const auto& e : t) {
        EXPECT_EQ(e.ioctl, sim::kIoctlQueryGlobalStats);
        EXPECT_EQ(e.status, 0u);
        // Every entry carries the context from the fixture's Connect.
        EXPECT_NE(e.context, 0u);
    }
}

TEST_F(SimModel, RemovedCardFailsOpenHandlesAndComesBackFresh) {
    // 0xFC83 takes writes at once, so 100 is stored before the removal.
    ASSERT_EQ(c().Put(0xFC83, {100}).result(), 0);
    host_->RemoveCard(0);
    c().Get(0xFC00, 2);
    EXPECT_NE(c().lastError(), 0u);
    Client again(kGuid);
    EXPECT_FALSE(again.open());
    char target[260];
    EXPECT_EQ(win::QueryDosDevice(kGuid, target, sizeof target), 0u);
    // Reinsertion brings the device back with fresh state: 0xFC83 reads 2347, not the 100 written
    // before.
    host_->InsertCard(0);
    Client fresh(kGuid);
    ASSERT_TRUE(fresh.open());
    ASSERT_EQ(fresh.Connect().result(), 0);
    EXPECT_EQ(fresh.Get(0xFC83, 2).word(0), 2347);
}

}  // namespace
