#include "sim/records.h"

#include <algorithm>
#include <string>

namespace sim {
namespace {

// One-word settings take effect on the apply action between 0xFC00 and
// 0xFC7F (except the desired network name) and for the radio switch.
constexpr bool ApplyOf(std::uint16_t type) {
    return (type >= 0xFC00 && type <= 0xFC7F && type != kRecDesiredSsid) || type == kRecRadioSwitch;
}

RecordDef Word(std::uint16_t type, std::int32_t low, std::int32_t high) {
    return {type, Shape::Word, 1, true, low, high, ApplyOf(type)};
}
RecordDef ReadWord(std::uint16_t type) { return {type, Shape::Word, 1, false, 0, 0, false}; }
RecordDef Text(std::uint16_t type, bool writable) {
    return {type, Shape::Text, 17, writable, 0, 0, ApplyOf(type)};
}
RecordDef Address(std::uint16_t type, bool writable) {
    return {type, Shape::Address, 3, writable, 0, 0, ApplyOf(type)};
}
RecordDef Words(std::uint16_t type, std::uint16_t n) { return {type, Shape::Words, n, false, 0, 0, false}; }

std::vector<RecordDef> BuildTable() {
    std::vector<RecordDef> t = {
        Word(0xFC00, 1, 3),         // port type
        Address(0xFC01, true),      // own MAC address
        Text(0xFC02, true),         // desired network name
        Word(0xFC03, 0, 14),        // own channel
        Text(0xFC04, true),         // own network name
        Word(0xFC05, 0, 100),       // ATIM window
        Word(0xFC06, 1, 3),         // system scale
        Word(0xFC07, 350, 2304),    // maximum data length
        Address(0xFC08, true),      // WDS address
        Word(0xFC09, 0, 2),         // power management
        Word(0xFC0A, 0, 1),         // PM enhanced power save
        Word(0xFC0B, 0, 1),         // multicast receive
        Word(0xFC0C, 1, 65535),     // maximum sleep duration
        Word(0xFC0D, 1, 1000),      // PM holdover duration
        Text(0xFC0E, true),         // own station name
        Word(0xFC20, 0, 1),         // encryption
        Word(0xFC21, 1, 2),         // authentication
        Word(0xFC23, 1, 4),         // multicast rate
        Word(0xFC25, 0, 1),         // microwave robustness
        Word(0xFC26, 0, 1),         // load balancing
        Word(0xFC27, 0, 1),         // medium distribution
        Word(0xFC81, 0, 1),         // create IBSS
        Word(0xFC83, 0, 2347),      // RTS threshold
        Word(0xFC84, 1, 7),         // transmit rate control
        Word(0xFC85, 0, 1),         // promiscuous mode / wake on LAN
        {0xFCB0, Shape::Words, 32, true, 0, 0, false},  // default keys
        Word(0xFCB1, 0, 3),         // transmit key index
        Text(0xFCB2, true),         // scan network name
        Word(0xFCE0, 0, 65535),     // tick time
        ReadWord(0xFD00),           // maximum load time
        Words(0xFD01, 3),           // download buffer
        Words(0xFD02, 4),           // primary firmware identity
        Words(0xFD03, 5),           // primary firmware supplier range
        Words(0xFD04, 5),           // CFI actor range (primary)
        Words(0xFD0A, 6),           // serial number (12 bytes)
        Words(0xFD0B, 4),           // adapter identity
        Words(0xFD0C, 5),           // MFI supplier range
        Words(0xFD0D, 5),           // CFI supplier range
        ReadWord(0xFD10),           // channel list
        Text(0xFD11, false),        // regulatory domains
        ReadWord(0xFD12),           // temperature type / beacon interval
        Words(0xFD13, 240),         // card information structure (480 bytes)
        Words(0xFD14, 3),           // card profile
        Words(0xFD20, 4),           // station firmware identity
        Words(0xFD21, 5),           // station firmware supplier range
        Words(0xFD22, 5),           // MFI actor ranges
        Words(0xFD23, 5),           // CFI actor ranges (station)
        ReadWord(0xFD40),           // port status
        Text(0xFD41, false),        // current network name
        Address(0xFD42, false),     // current BSSID
        Words(0xFD43, 3),           // communications quality
        ReadWord(0xFD44),           // current transmit rate
        Words(0xFD46, 6),           // scale thresholds
        ReadWord(0xFD47),           // protocol response time
        ReadWord(0xFD48),           // short retry limit
        ReadWord(0xFD49),           // long retry limit
        ReadWord(0xFD4A),           // maximum transmit lifetime
        ReadWord(0xFD4B),           // maximum receive lifetime
        ReadWord(0xFD4C),           // CF pollable
        Words(0xFD4D, 2),           // authentication algorithms
        ReadWord(0xFD4F),           // privacy option implemented
        ReadWord(0xFD50),           // current remote rates
        ReadWord(0xFD51),           // current used rates
        ReadWord(0xFD52),           // current system scale
        ReadWord(0xFDC0),           // PHY type
        ReadWord(0xFDC1),           // current channel
        ReadWord(0xFDC2),           // current power state
        ReadWord(0xFDC3),           // CCA mode
        Words(0xFDC6, 5),           // supported data rates
        Words(0xF100, 56),          // tallies: 28 counters of 32 bits
        {0x0825, Shape::Status, 14, false, 0, 0, false},  // driver status (radio)
        Words(0x0826, 4),           // driver identity
        Words(0x0827, 5),           // driver supported range
        {0x0900, Shape::Words, 0, true, 0, 0, false},     // key text (write only)
        {0x0901, Shape::Status, 14, true, 0, 1, false},   // AP mode
        Word(0x0902, 0, 1),         // radio switch
        Words(0xFFF0, 256),         // SP block (512 bytes)
        Word(0xFFF6, 0, 1000),      // ack timeout
        Address(0xFFF7, true),      // own MAC address (station)
        Word(0xFFF9, 64, 65535),    // beacon interval
        ReadWord(0xFFFC),           // clock control
        ReadWord(0xFFFD),           // memory control
        Words(0xFFFF, 15),          // firmware file name (30 bytes)
    };
    std::sort(t.begin(), t.end(), [](const RecordDef& a, const RecordDef& b) { return a.type < b.type; });
    return t;
}

std::vector<std::uint16_t> IdentityWords(const Identity& i) {
    return {i.componentId, i.variant, i.major, i.minor};
}
std::vector<std::uint16_t> RangeWords(const Range& r) {
    return {r.role, r.id, r.variant, r.bottom, r.top};
}

std::vector<std::uint8_t> Cis(const AdapterSpec& card) {
    std::vector<std::uint8_t> cis = {0x01, 0x03, 0x00, 0x00, 0xFF,        // device: none
                                     0x20, 0x04, 0x8A, 0x02, 0x10, 0x04};  // manufacturer id
    std::vector<std::uint8_t> vers = {0x04, 0x01};
    for (const std::string& s : {std::string("Skyvane"), card.deviceDesc, std::string("Version 01.02")}) {
        vers.insert(vers.end(), s.begin(), s.end());
        vers.push_back(0);
    }
    vers.push_back(0xFF);
    cis.push_back(0x15);
    cis.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(vers.size(), 200)));
    cis.insert(cis.end(), vers.begin(), vers.begin() + std::min<std::ptrdiff_t>(vers.size(), 200));
    cis.push_back(0x21);  // function id: network adapter
    cis.push_back(0x02);
    cis.push_back(0x06);
    cis.push_back(0x00);
    cis.push_back(0xFF);  // end of chain
    cis.resize(480, 0xFF);
    return cis;
}

}  // namespace

const std::vector<RecordDef>& RecordTable() {
    static const std::vector<RecordDef> table = BuildTable();
    return table;
}

const RecordDef* FindRecord(std::uint16_t type) {
    const auto& t = RecordTable();
    auto it = std::lower_bound(t.begin(), t.end(), type,
                               [](const RecordDef& d, std::uint16_t v) { return d.type < v; });
    return it != t.end() && it->type == type ? &*it : nullptr;
}

std::vector<std::uint16_t> TextWords(const std::string& text) {
    std::vector<std::uint16_t> w(17, 0);
    std::size_t n = std::min<std::size_t>(text.size(), 32);
    w[0] = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[1 + i / 2] |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i]) << (8 * (i % 2)));
    }
    return w;
}

std::string WordsText(const std::vector<std::uint16_t>& words) {
    if (words.empty()) return {};
    std::size_t n = std::min<std::size_t>({words[0], 32, (words.size() - 1) * 2});
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((words[1 + i / 2] >> (8 * (i % 2))) & 0xFF));
    return s;
}

std::vector<std::uint16_t> AddressWords(const std::array<std::uint8_t, 6>& a) {
    return {static_cast<std::uint16_t>(a[0] | a[1] << 8), static_cast<std::uint16_t>(a[2] | a[3] << 8),
            static_cast<std::uint16_t>(a[4] | a[5] << 8)};
}

std::vector<std::uint16_t> BytesWords(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> w((bytes.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        w[i / 2] |= static_cast<std::uint16_t>(bytes[i] << (8 * (i % 2)));
    }
    return w;
}

std::map<std::uint16_t, std::vector<std::uint16_t>> DefaultRecords(const AdapterSpec& card,
                                                                   const Scenario& scenario) {
    std::map<std::uint16_t, std::vector<std::uint16_t>> r;
    auto word = [&](std::uint16_t type, std::uint16_t v) { r[type] = {v}; };
    word(0xFC00, 1);
    r[0xFC01] = AddressWords(card.mac);
    r[0xFC02] = TextWords("");
    word(0xFC03, 3);
    r[0xFC04] = TextWords("Skyvane");
    word(0xFC05, 0);
    word(0xFC06, 1);
    word(0xFC07, 2304);
    r[0xFC08] = {0, 0, 0};
    word(0xFC09, 0);
    word(0xFC0A, 0);
    word(0xFC0B, 1);
    word(0xFC0C, 100);
    word(0xFC0D, 100);
    r[0xFC0E] = TextWords(scenario.computerName);
    word(0xFC20, 0);
    word(0xFC21, 1);
    word(0xFC23, 2);
    word(0xFC25, 0);
    word(0xFC26, 1);
    word(0xFC27, 1);
    word(0xFC81, 0);
    word(0xFC83, 2347);
    word(0xFC84, 7);
    word(0xFC85, 0);
    r[0xFCB0] = std::vector<std::uint16_t>(32, 0);
    word(0xFCB1, 0);
    r[0xFCB2] = TextWords("");
    word(0xFCE0, 10);
    word(0xFD00, 5000);
    r[0xFD01] = {0x0100, 0x0000, 0x2000};
    r[0xFD02] = {21, 1, 4, 2};
    r[0xFD03] = {0, 4, 1, 1, 1};
    r[0xFD04] = {1, 2, 1, 1, 2};
    {
        char serial[13];
        std::snprintf(serial, sizeof serial, "SV41%02X%02X%02X%02X", card.mac[2], card.mac[3], card.mac[4],
                      card.mac[5]);
        r[0xFD0A] = BytesWords(std::vector<std::uint8_t>(serial, serial + 12));
    }
    r[0xFD0B] = {0x801B, 1, 1, 0};
    r[0xFD0C] = {0, 1, 1, 1, 1};
    r[0xFD0D] = {0, 2, 1, 1, 2};
    word(0xFD10, 0x07FF);  // channels 1 to 11
    r[0xFD11] = TextWords(std::string(1, '\x10'));
    word(0xFD12, 100);
    r[0xFD13] = BytesWords(Cis(card));
    r[0xFD14] = {0x0001, 0x0000, 0x0000};
    r[0xFD20] = {31, 1, 6, 16};
    r[0xFD21] = {0, 4, 2, 1, 15};
    r[0xFD22] = {1, 1, 1, 1, 1};
    r[0xFD23] = {1, 2, 2, 1, 15};
    r[0xFD46] = {63, 20, 10, 16, 8, 4};
    word(0xFD47, 100);
    word(0xFD48, 7);
    word(0xFD49, 3);
    word(0xFD4A, 512);
    word(0xFD4B, 512);
    word(0xFD4C, 0);
    r[0xFD4D] = {1, 1};
    word(0xFD4F, 1);
    word(0xFD52, 1);
    word(0xFDC0, 2);  // DSSS
    word(0xFDC2, 0);
    word(0xFDC3, 1);
    r[0xFDC6] = {4, 0x8482, 0x160B, 0, 0};  // 1 and 2 Mbit/s basic, 5.5 and 11
    r[0x0826] = IdentityWords(card.identity);
    r[0x0827] = RangeWords(card.supportedRange);
    r[0x0901] = {0};  // AP mode off
    word(0x0902, 1);  // radio on
    {
        std::vector<std::uint8_t> sp(512);
        for (std::size_t i = 0; i < sp.size(); ++i) sp[i] = static_cast<std::uint8_t>(i * 7 + 3);
        r[0xFFF0] = BytesWords(sp);
    }
    word(0xFFF6, 100);
    r[0xFFF7] = AddressWords(card.mac);
    word(0xFFF9, 100);
    word(0xFFFC, 0);
    word(0xFFFD, 0);
    {
        std::string name = "skv_sta_0616.hex";
        std::vector<std::uint8_t> b(name.begin(), name.end());
        b.resize(30, 0);
        r[0xFFFF] = BytesWords(b);
    }
    for (const auto& [type, words] : card.records) r[type] = words;
    return r;
}

}  // namespace sim
