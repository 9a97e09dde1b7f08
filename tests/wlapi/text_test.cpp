// Text, address and byte-block parameters: sizes, refusals, the counted-text
// edge cases, and sentinels around every caller buffer.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace wlapi_test {
namespace {

using Strings = std::vector<std::string>;
using TextGetFn = int(WLAPI_CALL*)(char*, unsigned int*);
using TextSetFn = int(WLAPI_CALL*)(const char*, unsigned int);

// Fill byte for caller buffers. Any byte that no longer holds it was written by the library.
constexpr unsigned char kSentinel = 0xBD;

// A caller buffer of size bytes followed by guard bytes, all pre-filled.
struct Guarded {
    // Adds 16 guard bytes after the caller's size bytes, all filled with the sentinel.
    explicit Guarded(std::size_t size) : size(size), bytes(size + 16, kSentinel) {}
    char* data() { return reinterpret_cast<char*>(bytes.data()); }
    // Checks only the bytes past size, so writes inside the caller's area are allowed.
    bool GuardIntact() const {
        for (std::size_t i = size; i < bytes.size(); ++i) {
            if (bytes[i] != kSentinel) return false;
        }
        return true;
    }
    // Checks every byte, the caller's area included, for calls that must not write at all.
    bool Untouched() const {
        for (unsigned char b : bytes) {
            if (b != kSentinel) return false;
        }
        return true;
    }
    std::size_t size;
    std::vector<unsigned char> bytes;
};

// minimum is the smallest *Size a getter accepts. smallCode is what it returns below that, and
// longCode is what the setter returns for more than 32 bytes. These codes differ from member to
// member. longCode is unused for the read-only rows.
struct TextMember {
    const char* name;
    TextGetFn get;
    TextSetFn set;  // null: read-only
    std::uint16_t record;
    unsigned minimum;
    int smallCode;
    int longCode;
    bool apply;
};

const TextMember kTexts[] = {
    {"SSID", WLSSIDGet, WLSSIDSet, 0xFC04, 32, WL_INVALID_PARAMETER, WL_INVALID_PARAMETER, true},
    {"OwnName", WLOwnNameGet, WLOwnNameSet, 0xFC0E, 32, WL_INPUT_BUFFER_INSUFFICIENT, WL_INVALID_PARAMETER, true},
    {"DesiredSSID", WLDesiredSSIDGet, WLDesiredSSIDSet, 0xFC02, 32, WL_INVALID_PARAMETER,
     WL_INPUT_BUFFER_INSUFFICIENT, false},
    {"ScanSSID", WLScanSSIDGet, WLScanSSIDSet, 0xFCB2, 32, WL_INVALID_PARAMETER, WL_INVALID_PARAMETER, false},
    {"RegulatoryDomains", WLRegulatoryDomainsGet, nullptr, 0xFD11, 10, WL_INPUT_BUFFER_INSUFFICIENT, 0, false},
    {"CurrentSSID", WLCurrentSSIDGet, nullptr, 0xFD41, 32, WL_INPUT_BUFFER_INSUFFICIENT, 0, false},
};

class TextTest : public LibraryTest {};

TEST_F(TextTest, GettersRefuseSmallBuffersBeforeTouchingTheDriver) {
    StartSim();
    ConnectQuietly();
    for (const TextMember& m : kTexts) {
        SCOPED_TRACE(m.name);
        Guarded buffer(64);
        // One byte short, for example 31 for SSID or 9 for RegulatoryDomains.
        unsigned size = m.minimum - 1;
        EXPECT_EQ(m.get(buffer.data(), &size), m.smallCode);
        EXPECT_EQ(LastMessage(), "*Size < " + std::to_string(m.minimum));
        // A refused call leaves *Size as the caller passed it.
        EXPECT_EQ(size, m.minimum - 1);
        EXPECT_TRUE(buffer.Untouched());
        EXPECT_EQ(m.get(nullptr, &size), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
        EXPECT_EQ(m.get(buffer.data(), nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Size == NULL");
        // Neither the size refusals nor the null refusals send any request.
        EXPECT_EQ(Requests(false), Strings{});
    }
}

TEST_F(TextTest, SettersWriteTheCountedTextAndApplyWhereTheRecordNeedsIt) {
    StartSim();
    ConnectQuietly();
    for (const TextMember& m : kTexts) {
        if (m.set == nullptr) continue;
        SCOPED_TRACE(m.name);
        ClearTrace();
        // The text is packed two bytes per word, first byte in the low half. So "Sk" gives 0x6b53.
        // The odd seventh byte "e" gives 0x0065, and 12 zero words fill out the area.
        ASSERT_EQ(m.set("Skyvane", 7), WL_SUCCESS);
        // count word, then 16 words of text area
        Strings expected = {PutLine(m.record, {7, 0x6b53, 0x7679, 0x6e61, 0x0065, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0})};
        if (m.apply) expected.push_back("action 128");
        EXPECT_EQ(Requests(), expected);

        // 33 bytes is one above the 32-byte limit.
        const std::string tooLong(33, 'x');
        ClearTrace();
        EXPECT_EQ(m.set(tooLong.c_str(), 33), m.longCode);
        EXPECT_EQ(LastMessage(), "Size > 32");
        // The null check applies even with a nonzero size.
        EXPECT_EQ(m.set(nullptr, 3), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
        EXPECT_EQ(Requests(false), Strings{});
    }
}

TEST_F(TextTest, AnEmptyDesiredNameIsWrittenWithoutApply) {
    StartSim();
    ConnectQuietly();
    ASSERT_EQ(WLDesiredSSIDSet("", 0), WL_SUCCESS);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The first 13 characters are the record and the count word. A zero count prints as 0000, and
    // no apply entry follows.
    EXPECT_EQ(requests[0].substr(0, 13), "put FC02 0000");
}

TEST_F(TextTest, OwnNameRefusesNonPrintableBytes) {
    StartSim();
    ConnectQuietly();
    // These are the bytes WLLogIsPrintString rejects: tab, 0xE9, 0x7F and 0x80.
    for (const char* text : {"a\tb", "caf\xE9", "x\x7F", "\x80"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WLOwnNameSet(text, static_cast<unsigned>(std::strlen(text))), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "WLLogIsPrintString (Val, Size) != 1");
    }
    EXPECT_EQ(Requests(false), Strings{});
    // Only OwnName applies the printable check.
    EXPECT_EQ(WLSSIDSet("a\tb", 3), WL_SUCCESS) << "other setters take any bytes";
    EXPECT_EQ(WLOwnNameSet("Office PC 7 ~", 13), WL_SUCCESS);
}

TEST_F(TextTest, CountedTextEdgeCases) {
    auto& sim = StartSim();
    ConnectQuietly();
    const std::string full(32, 'N');
    struct Row {
        const char* what;
        std::vector<std::uint16_t> words;
        unsigned capacity;
        int code;
        std::string text;  // expected contents
        unsigned size;     // expected size afterwards
        bool nul;          // a NUL follows the text
    };
    // When the 32 bytes exactly fill the buffer, no NUL is written. One byte more of capacity gets
    // the NUL. A count word of 200 is capped to the 32-byte text area.
    const Row rows[] = {
        {"32 bytes into 32", TextWords(full, 32), 32, WL_SUCCESS, full, 32, false},
        {"32 bytes into 33", TextWords(full, 32), 33, WL_SUCCESS, full, 32, true},
        {"short text", TextWords("home", 4), 40, WL_SUCCESS, "home", 4, true},
        {"empty text", TextWords("", 0), 40, WL_SUCCESS, "", 0, true},
        {"count beyond the text area", TextWords(full, 200), 40, WL_SUCCESS, full, 32, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim.SetRecord(0, 0xFC04, row.words);
        Guarded buffer(row.capacity);
        unsigned size = row.capacity;
        ASSERT_EQ(WLSSIDGet(buffer.data(), &size), row.code);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(std::string(buffer.data(), size), row.text);
        // When size equals the capacity, index size is the first guard byte, which must still hold
        // the sentinel.
        if (row.nul) EXPECT_EQ(buffer.data()[size], '\0');
        else EXPECT_EQ(static_cast<unsigned char>(buffer.data()[size]), kSentinel);
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST_F(TextTest, RegulatoryDomainsLongerThanTheBufferAreRefusedUntouched) {
    auto& sim = StartSim();
    // 12 bytes do not fit a 10-byte buffer. The whole read is refused rather than cut short.
    sim.SetRecord(0, 0xFD11, TextWords("ABCDEFGHIJKL", 12));
    Guarded buffer(10);
    unsigned size = 10;
    EXPECT_EQ(WLRegulatoryDomainsGet(buffer.data(), &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(size, 10u);
    EXPECT_TRUE(buffer.Untouched());
}

TEST_F(TextTest, AFailedReadEmptiesTheCallersText) {
    auto& sim = StartSim();
    sim::Faults faults;
    faults.zeroLength = true;
    sim.SetFaults(0, faults);
    Guarded buffer(32);
    unsigned size = 32;
    // Unlike a size refusal, a failed read empties the caller's text. *Size becomes 0 and a NUL is
    // written at [0], within the buffer.
    EXPECT_EQ(WLSSIDGet(buffer.data(), &size), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer.data()[0], '\0');
    EXPECT_TRUE(buffer.GuardIntact());

    // The current name follows the port-status rule: success with an empty text.
    Guarded current(32);
    size = 32;
    EXPECT_EQ(WLCurrentSSIDGet(current.data(), &size), WL_SUCCESS);
    EXPECT_EQ(LastMessage(), "MACPortStatusGet () == WL_DATA_NOT_AVAILABLE");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(current.data()[0], '\0');
}

TEST_F(TextTest, TextsRoundTripThroughTheAdapter) {
    StartSim();
    // No ConnectQuietly, so the set and the get each connect and disconnect. The written name
    // still comes back.
    ASSERT_EQ(WLOwnNameSet("Workshop", 8), WL_SUCCESS);
    Guarded buffer(32);
    unsigned size = 32;
    ASSERT_EQ(WLOwnNameGet(buffer.data(), &size), WL_SUCCESS);
    // Building the string from the pointer relies on the NUL the getter writes after the 8 bytes.
    EXPECT_EQ(std::string(buffer.data()), "Workshop");
    EXPECT_EQ(size, 8u);
}

using AddressGetFn = int(WLAPI_CALL*)(unsigned char*);
using AddressSetFn = int(WLAPI_CALL*)(const unsigned char*);

struct AddressMember {
    const char* name;
    AddressGetFn get;
    AddressSetFn set;
    std::uint16_t record;
    // When refusesGroup is set, the setter rejects addresses whose first byte has its low bit set.
    bool refusesGroup;
    bool apply;
};

const AddressMember kAddresses[] = {
    {"OwnMACAddress", WLOwnMACAddressGet, WLOwnMACAddressSet, 0xFC01, true, true},
    {"WDSAddress", WLWDSAddressGet, WLWDSAddressSet, 0xFC08, true, true},
    {"OwnMACAdr", WLOwnMACAdrGet, WLOwnMACAdrSet, 0xFFF7, false, false},
};

TEST_F(TextTest, AddressSettersAndTheGroupBit) {
    auto& sim = StartSim();
    ConnectQuietly();
    // 0x01 in the first byte sets the group bit.
    const unsigned char group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const unsigned char station[6] = {0x02, 0x60, 0x1D, 0xAB, 0xCD, 0xEF};
    for (const AddressMember& m : kAddresses) {
        SCOPED_TRACE(m.name);
        ClearTrace();
        if (m.refusesGroup) {
            EXPECT_EQ(m.set(group), WL_INVALID_PARAMETER);
            EXPECT_EQ(LastMessage(), "(Val [0] & 1) == 1");
            EXPECT_EQ(Requests(false), Strings{});
        } else {
            EXPECT_EQ(m.set(group), WL_SUCCESS);
            // Bytes are paired with the first one low: 01 00 gives 0x0001, 5E 00 gives 0x005e, and
            // 00 01 gives 0x0100.
            EXPECT_EQ(Requests(), Strings{PutLine(m.record, {0x0001, 0x005e, 0x0100})});
        }
        ClearTrace();
        ASSERT_EQ(m.set(station), WL_SUCCESS);
        // 02 60 gives 0x6002, 1D AB gives 0xab1d, and CD EF gives 0xefcd.
        Strings expected = {PutLine(m.record, {0x6002, 0xab1d, 0xefcd})};
        if (m.apply) expected.push_back("action 128");
        EXPECT_EQ(Requests(), expected);

        unsigned char read[8];
        std::memset(read, kSentinel, sizeof read);
        ASSERT_EQ(m.get(read), WL_SUCCESS);
        EXPECT_EQ(std::memcmp(read, station, 6), 0);
        // An address getter writes exactly 6 bytes and no NUL after them.
        EXPECT_EQ(read[6], kSentinel);
        EXPECT_EQ(m.set(nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(m.get(nullptr), WL_INVALID_PARAMETER);
    }

    const std::uint8_t bssid[6] = {0x00, 0x60, 0x1D, 0x01, 0x02, 0x03};
    // CurrentBSSID has no setter, so its record is seeded directly.
    sim.SetRecord(0, 0xFD42, AddressWords(bssid));
    unsigned char read[6] = {};
    ASSERT_EQ(WLCurrentBSSIDGet(read), WL_SUCCESS);
    EXPECT_EQ(std::memcmp(read, bssid, 6), 0);
}

TEST_F(TextTest, AFailedAddressReadLeavesTheCallersBytes) {
    auto& sim = StartSim();
    sim::Faults faults;
    faults.zeroLength = true;
    sim.SetFaults(0, faults);
    unsigned char read[6];
    std::memset(read, kSentinel, sizeof read);
    EXPECT_EQ(WLOwnMACAddressGet(read), WL_DATA_NOT_AVAILABLE);
    // Both failed reads leave the caller's bytes alone. This differs from the text getters, which
    // empty the text.
    EXPECT_EQ(WLCurrentBSSIDGet(read), WL_SUCCESS) << "port-status rule";
    for (unsigned char b : read) EXPECT_EQ(b, kSentinel);
}

TEST_F(TextTest, ByteBlocks) {
    auto& sim = StartSim();
    ConnectQuietly();
    // Each word holds its own index, so any misplaced or swapped word shows in the memcmp.
    std::vector<std::uint16_t> sp(256);
    for (std::size_t i = 0; i < sp.size(); ++i) sp[i] = static_cast<std::uint16_t>(i);

    Guarded small(511);
    unsigned size = 511;
    // One byte below the 512-byte minimum. The call is refused before any request is sent.
    EXPECT_EQ(WLReadSPGet(reinterpret_cast<unsigned char*>(small.data()), &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(LastMessage(), "*Size < 512");
    EXPECT_EQ(Requests(false), Strings{});
    EXPECT_TRUE(small.Untouched());

    sim.SetRecord(0, 0xFFF0, sp);
    Guarded exact(512);
    size = 512;
    ASSERT_EQ(WLReadSPGet(reinterpret_cast<unsigned char*>(exact.data()), &size), WL_SUCCESS);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(std::memcmp(exact.data(), sp.data(), 512), 0);
    // 512 bytes fill the buffer exactly, so no NUL follows.
    EXPECT_TRUE(exact.GuardIntact()) << "no NUL when the bytes fill the buffer";

    Guarded roomy(600);
    size = 600;
    ASSERT_EQ(WLReadSPGet(reinterpret_cast<unsigned char*>(roomy.data()), &size), WL_SUCCESS);
    EXPECT_EQ(size, 512u);
    // With room to spare, a NUL follows the 512 bytes, and nothing past it is written.
    EXPECT_EQ(roomy.data()[512], '\0');
    EXPECT_EQ(static_cast<unsigned char>(roomy.data()[513]), kSentinel);

    // A driver that reports a record longer than the buffer with success:
    // refused, the caller's buffer untouched.
    sim::Faults faults;
    faults.lengthBeyondBlock = true;
    sim.SetFaults(0, faults);
    size = 512;
    Guarded tooSmall(512);
    EXPECT_EQ(WLReadSPGet(reinterpret_cast<unsigned char*>(tooSmall.data()), &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(size, 512u);
    EXPECT_TRUE(tooSmall.Untouched());
    // Clearing the fault keeps it from affecting the cases below.
    sim.SetFaults(0, sim::Faults{});

    // A driver that refuses the short read (UIL_ERR_LEN): a failed read,
    // which empties the caller's buffer.
    sp.resize(300);
    sim.SetRecord(0, 0xFFF0, sp);
    size = 512;
    Guarded refused(512);
    EXPECT_EQ(WLReadSPGet(reinterpret_cast<unsigned char*>(refused.data()), &size), WL_DATA_NOT_AVAILABLE);
    // The 300-word record is shorter than the 512-byte request. The failed read sets *Size to 0
    // and writes a NUL at [0].
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(refused.data()[0], '\0');
    EXPECT_TRUE(refused.GuardIntact());

    Guarded name(30);
    size = 29;
    EXPECT_EQ(WLFileNameGet(name.data(), &size), WL_INPUT_BUFFER_INSUFFICIENT);
    EXPECT_EQ(LastMessage(), "*Size < 30");
    // 15 words of name bytes: exactly the 30-byte minimum, so no NUL fits.
    std::vector<std::uint16_t> file = TextWords("kv-firmware-744.bin", 19);
    // Dropping the first word, the count, leaves the name bytes as a raw block. resize(15) then
    // pads it with zero words.
    file.erase(file.begin());
    file.resize(15);
    sim.SetRecord(0, 0xFFFF, file);
    size = 30;
    ASSERT_EQ(WLFileNameGet(name.data(), &size), WL_SUCCESS);
    EXPECT_EQ(size, 30u);
    // Only the 19 name bytes are compared. The rest of the 30 bytes are the zero padding.
    EXPECT_EQ(std::string(name.data(), 19), "kv-firmware-744.bin");
    EXPECT_TRUE(name.GuardIntact());
}

}  // namespace
}  // namespace wlapi_test
