/*
 * Simulates wireless adapters that answer device I/O requests carrying a 12-byte header and a
 * record or message. Handle takes each request under the mutex, checks the adapter, its faults and
 * the buffers, then passes the block to Request, which reads, writes or queues records and sends
 * actions through Read, Write, QueueScan and LinkTest. Each adapter keeps its current record
 * values, the writes waiting for an apply action, values pinned by tests, and a mailbox of delayed
 * answer frames. Associate recomputes the link from those records and the access point list after
 * each change. Every handled call ends as one entry in a bounded trace, which can be dumped as
 * JSON next to a status summary.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/win32.h"
#include "sim/records.h"
#include "sim/sim.h"

namespace sim {
namespace {

// When the trace reaches this size, Handle drops its oldest tenth (2000 entries) in one step.
constexpr std::size_t kTraceLimit = 20000;
// A full mailbox loses its oldest frame to make room for the new one.
constexpr std::size_t kMailboxLimit = 64;
// Port status values are ordered so that any value of kPortIbss or above counts as linked in Read
// and Status.
constexpr std::uint16_t kPortDisabled = 1;
constexpr std::uint16_t kPortSearching = 2;
constexpr std::uint16_t kPortIbss = 3;
constexpr std::uint16_t kPortEss = 4;
// A 14-word status write counts as "on" only when both of these bits are set in word 10.
constexpr std::uint16_t kStatusFlag = 0xC000;

// Little-endian read of two bytes.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to 32 bits before the shift so it never lands in the sign bit of an int.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
// Little-endian store, low byte first.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Little-endian store of four bytes, low byte first.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An empty name, "ANY" or "any" means no particular network; other spellings such as "Any" are
// taken as a real name.
bool IsAny(const std::string& ssid) { return ssid.empty() || ssid == "ANY" || ssid == "any"; }

// Two lower-case hex digits per byte; an empty vector gives an empty string.
std::string Hex(const std::vector<std::uint8_t>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (auto c : b) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

// Seventeen characters plus the terminator fill buf exactly.
std::string MacText(const std::array<std::uint8_t, 6>& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// How many bytes of a block are worth keeping in the trace: the header and
// the record or message it carries.
std::size_t Meaningful(std::span<const std::uint8_t> block) {
    // A block shorter than the header is kept whole.
    if (block.size() < 12) return block.size();
    std::uint16_t fn = Get16(&block[6]);
    std::uint16_t len = Get16(&block[8]);
    std::size_t data = 0;
    // For a diagnostic message the length word counts bytes.
    if (fn == kFnDiagMsg) {
        data = len;
    } else if (fn == kFnGetInfo || fn == kFnPutInfo) {
        // For record reads and writes the length word counts the type word plus the data words, so
        // length 5 means 8 data bytes and 20 bytes kept.
        data = len > 1 ? (static_cast<std::size_t>(len) - 1) * 2 : 0;
    }
    // Data is capped at kBlockDataSize and never runs past the block itself.
    return std::min(block.size(), 12 + std::min<std::size_t>(data, kBlockDataSize));
}

}  // namespace

// Platform 1 is the 9x family, where 4.10 and later gives Win98 and 4.0 gives Win95. Any other
// platform with major 4 or below gives WinNT4, and later versions are split by minor alone: minor
// 0 gives Win2000 and anything else WinXP.
OsKind KindOf(const WindowsVersion& v) {
    if (v.platform == 1) return (v.major > 4 || (v.major == 4 && v.minor >= 10)) ? OsKind::Win98 : OsKind::Win95;
    if (v.major <= 4) return OsKind::WinNT4;
    return v.minor == 0 ? OsKind::Win2000 : OsKind::WinXP;
}

// A frame waiting in an adapter's mailbox until a mailbox read picks it up.
struct Simulator::Frame {
    // Clock time in milliseconds before which a mailbox read skips this frame.
    std::uint64_t readyAt = 0;
    std::uint16_t type = 0;
    std::vector<std::uint16_t> words;
    // Kept apart from words so a fault can claim more data than the frame carries.
    std::uint16_t length = 0;  ///< length word as answered (normally words + 1)
};

// State of one simulated card. Reads look in fixed first, then in computed values, then in active;
// writes go to pending or to active, depending on the record.
struct Simulator::Adapter {
    AdapterSpec card;
    bool present = true;
    Faults faults;
    // Number of coming connect requests still to refuse with kResInUse.
    int busyLeft = 0;
    bool zeroContext = false;
    int connects = 0;
    // Bumped on each successful connect; its low byte goes into the returned context.
    std::uint32_t contextSeq = 0;
    // Current record values, keyed by record type.
    std::map<std::uint16_t, std::vector<std::uint16_t>> active;
    // Writes of records that take effect only on kActApply.
    std::map<std::uint16_t, std::vector<std::uint16_t>> pending;
    std::map<std::uint16_t, std::vector<std::uint16_t>> fixed;  ///< values pinned by scenario or test
    // Answer frames in order of queuing, capped at kMailboxLimit.
    std::deque<Frame> mailbox;
    // Association as last computed.
    std::uint16_t portStatus = kPortSearching;
    std::string ssid;
    std::array<std::uint8_t, 6> bssid{};
    int channel = 0;
    int signal = 0;
    int noise = 0;
    std::uint32_t txFrames = 0;

    // First word of the active record, or 0 when it is missing or empty. Only active is consulted,
    // so pinned values change what Read reports but not RadioOn, ApMode or Associate.
    std::uint16_t Word(std::uint16_t type) const {
        auto it = active.find(type);
        return it != active.end() && !it->second.empty() ? it->second[0] : 0;
    }
    bool RadioOn() const { return Word(kRecRadioSwitch) != 0; }
    bool ApMode() const { return Word(kRecApStatus) != 0; }
};

// Access points are copied so tests can change them without touching the scenario, and records
// listed on the card are pinned in fixed.
Simulator::Simulator(Scenario s) : scenario_(std::move(s)) {
    aps_ = scenario_.accessPoints;
    for (const AdapterSpec& card : scenario_.adapters) {
        auto a = std::make_unique<Adapter>();
        a->card = card;
        a->present = !card.removed;
        a->faults = card.faults;
        a->busyLeft = card.busyConnects;
        a->zeroContext = card.zeroContext;
        a->active = DefaultRecords(card, scenario_);
        for (const auto& [type, words] : card.records) a->fixed[type] = words;
        adapters_.push_back(std::move(a));
    }
    // Associate expects mu_ to be held, so the first association runs under the lock here too.
    std::lock_guard lock(mu_);
    for (auto& a : adapters_) Associate(*a);
}

Simulator::~Simulator() = default;

std::size_t Simulator::AdapterCount() const { return adapters_.size(); }

// Recomputes port status, network name, BSSID, channel, signal and noise from the active records
// and aps_, clearing the old values first so no path leaves stale data behind.
void Simulator::Associate(Adapter& a) {
    const std::uint16_t portType = a.Word(kRecPortType);
    const std::string desired = WordsText(a.active[kRecDesiredSsid]);
    const std::string own = WordsText(a.active[kRecOwnSsid]);
    // Used as a channel bit mask: bit n-1 allows channel n, for channels 1 to 16.
    const std::uint16_t channelMask = a.Word(0xFD10);
    int ownChannel = a.Word(kRecOwnChannel);
    // A missing or zero own-channel record falls back to channel 3.
    if (ownChannel == 0) ownChannel = 3;
    a.ssid.clear();
    a.bssid = {};
    a.signal = 0;
    // With the radio on, noise rests at 40 even when nothing is found.
    a.noise = a.RadioOn() ? 40 : 0;
    a.channel = ownChannel;
    if (!a.RadioOn()) {
        a.portStatus = kPortDisabled;
        return;
    }
    std::array<std::uint8_t, 6> ownBssid = a.card.mac;
    // Setting bit 0x02 of the first byte of the card's MAC gives the BSSID of a network this card
    // starts itself.
    ownBssid[0] |= 0x02;  // locally administered
    auto start = [&](const std::string& name) {
        a.portStatus = kPortIbss;
        a.ssid = name;
        a.bssid = ownBssid;
        a.channel = ownChannel;
    };
    // In AP mode the card reports its own SSID with its plain MAC as BSSID and port status
    // kPortIbss.
    if (a.ApMode()) {
        start(own);
        a.bssid = a.card.mac;
        return;
    }
    // Any port type other than 1 goes straight to kPortIbss with no SSID or BSSID.
    if (portType != 1) {  // WDS and the ad hoc demo mode send no beacons of a network
        a.portStatus = kPortIbss;
        return;
    }
    const bool createIbss = a.Word(kRecCreateIbss) != 0;
    const AccessPoint* best = nullptr;
    for (const AccessPoint& ap : aps_) {
        // Skips access points out of range, on a channel outside 1 to 16, or on a channel cleared
        // in the mask. With mask 0x0021, only channels 1 and 6 pass.
        if (!ap.inRange || ap.channel < 1 || ap.channel > 16 || !(channelMask & (1u << (ap.channel - 1)))) continue;
        const bool ess = (ap.capability & 0x0001) != 0;
        const bool ibss = (ap.capability & 0x0002) != 0;
        if (!(ess || (createIbss && ibss))) continue;
        // With no particular name wanted, hidden networks with an empty SSID are skipped;
        // otherwise the names must match exactly.
        if (IsAny(desired) ? ap.ssid.empty() : ap.ssid != desired) continue;
        // The strongest signal wins and a tie keeps the earlier entry. With ESS points at signal
        // 30 and 45, the 45 one is joined.
        if (best == nullptr || ap.signal > best->signal) best = &ap;
    }
    if (best != nullptr) {
        // Capability bit 0x0001 picks infrastructure status; a chosen ad hoc network gives
        // kPortIbss.
        a.portStatus = (best->capability & 0x0001) ? kPortEss : kPortIbss;
        a.ssid = best->ssid;
        a.bssid = best->bssid;
        a.channel = best->channel;
        a.signal = best->signal;
        a.noise = best->noise;
        return;
    }
    // With nothing to join and ad hoc creation on, the card starts its own network under the
    // wanted name, or under its own SSID when no name is wanted.
    if (createIbss) {
        start(IsAny(desired) ? own : desired);
        return;
    }
    a.portStatus = kPortSearching;
}

// Answers a record read for the driver or a test, or nullopt when the record cannot be read, which
// Request turns into kResFailure.
std::optional<std::vector<std::uint16_t>> Simulator::Read(const Adapter& a, std::uint16_t type) const {
    // Pinned values win over everything, computed records included.
    if (auto it = a.fixed.find(type); it != a.fixed.end()) return it->second;
    const bool linked = a.portStatus >= kPortIbss;
    const bool ess = a.portStatus == kPortEss;
    switch (type) {
    case kRecPortStatus:
        return std::vector<std::uint16_t>{a.portStatus};
    case kRecCurrentSsid:
        return TextWords(a.ssid);
    case kRecCurrentBssid:
        return AddressWords(a.bssid);
    case kRecCommsQuality: {
        // Quality is signal minus noise, clamped to 0..92 and reported only on an infrastructure
        // link. Signal 60 with noise 40 gives 20.
        int quality = ess ? std::clamp(a.signal - a.noise, 0, 92) : 0;
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(quality), static_cast<std::uint16_t>(a.signal),
                                          static_cast<std::uint16_t>(a.noise)};
    }
    case kRecTxRate: {
        int q = a.signal - a.noise;
        // Rate steps down with the margin on an infrastructure link: margin 30 gives 8, 20 gives
        // 4, 10 gives 2, and 5 or less gives 1. An ad hoc link always reports 8, and no link
        // reports 0.
        std::uint16_t rate = !linked ? 0 : !ess || q > 25 ? 8 : q > 15 ? 4 : q > 5 ? 2 : 1;
        return std::vector<std::uint16_t>{rate};
    }
    // Both report 0x000F while linked and 0 otherwise.
    case 0xFD50:
    case 0xFD51:
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(linked ? 0x000F : 0)};
    case kRecCurrentChannel:
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(a.channel)};
    case kRecDriverStatus: {
        std::vector<std::uint16_t> w(14, 0);
        w[0] = a.portStatus;
        w[1] = static_cast<std::uint16_t>(a.channel);
        w[10] = a.RadioOn() ? kStatusFlag : 0;
        return w;
    }
    case kRecApStatus: {
        std::vector<std::uint16_t> w(14, 0);
        w[0] = a.portStatus;
        w[10] = a.ApMode() ? kStatusFlag : 0;
        return w;
    }
    // Tally record of 28 counters, each 32 bits wide and split into a low word followed by a high
    // word.
    case 0xF100: {
        std::vector<std::uint16_t> w(56, 0);
        // Counters not set below stay zero.
        std::uint32_t tallies[28] = {};
        tallies[0] = a.txFrames;                 // unicast frames sent
        tallies[10] = linked ? 1200u + a.txFrames * 2 : 0;  // unicast frames received
        tallies[11] = linked ? 3400u : 0;        // multicast frames received
        for (int i = 0; i < 28; ++i) {
            w[2 * i] = static_cast<std::uint16_t>(tallies[i]);
            w[2 * i + 1] = static_cast<std::uint16_t>(tallies[i] >> 16);
        }
        return w;
    }
    case kRecKeyText:
        return std::nullopt;  // write only: the driver never gives keys back
    case kRecDefaultKeys: {
        // Key lengths only; the key bytes stay inside the driver.
        std::vector<std::uint16_t> w(32, 0);
        auto it = a.active.find(type);
        // Only word 0 of each of the four 8-word key slots, the length, is copied.
        for (int i = 0; it != a.active.end() && i < 4; ++i) w[8 * i] = it->second[8 * i];
        return w;
    }
    default:
        break;
    }
    // Any other record is answered from active as stored; unknown types give nullopt.
    auto it = a.active.find(type);
    if (it == a.active.end()) return std::nullopt;
    return it->second;
}

// Checks a record write against its definition. A wrong word count returns kResLen and a bad value
// kResFailure. A passing write goes to pending or straight to active.
std::uint16_t Simulator::Write(Adapter& a, std::uint16_t type, const std::vector<std::uint16_t>& data,
                               const std::uint8_t* bytes, std::size_t byteCount) {
    // Records with no definition or not marked writable are refused outright.
    const RecordDef* def = FindRecord(type);
    if (def == nullptr || !def->writable) return kResFailure;
    std::vector<std::uint16_t> value = data;
    switch (def->shape) {
    case Shape::Word:
        if (data.size() != 1) return kResLen;
        // The value must lie within the definition's range, both ends included.
        if (data[0] < def->low || data[0] > def->high) return kResFailure;
        break;
    case Shape::Status:  // 0x0901: one word, or the status form with its flag
        // The one-word form accepts only 0 or 1; the 14-word form is stored as one word taken from
        // the flag bits in word 10.
        if (data.size() == 1) {
            if (data[0] > 1) return kResFailure;
        } else if (data.size() == 14) {
            value = {static_cast<std::uint16_t>((data[10] & kStatusFlag) == kStatusFlag ? 1 : 0)};
        } else {
            return kResLen;
        }
        break;
    case Shape::Text:
        // Seventeen words: a length word of at most 32, then the name.
        if (data.size() != 17) return kResLen;
        if (data[0] > 32) return kResFailure;
        break;
    case Shape::Address:
        if (data.size() != 3) return kResLen;
        // The low bit of the first byte is the group bit. It is refused for every address record
        // except 0xFFF7.
        if (type != 0xFFF7 && (data[0] & 1)) return kResFailure;  // group address
        break;
    case Shape::Words:
        // Key text is decoded from the raw bytes rather than from words. Bytes 12 onward become
        // the default keys, the word at byte 4 becomes the transmit key index and the word at byte
        // 6 goes to 0xFC20. All three take effect at once, with no pending step and no new
        // association.
        if (type == kRecKeyText) {
            auto block = DecodeKeyText(std::string_view(reinterpret_cast<const char*>(bytes), byteCount));
            if (!block) return kResFailure;
            std::vector<std::uint8_t> keys(block->begin() + 12, block->end());
            a.active[kRecDefaultKeys] = BytesWords(keys);
            a.active[kRecTxKeyId] = {Get16(&(*block)[4])};
            a.active[0xFC20] = {Get16(&(*block)[6])};
            return kResSuccess;
        }
        // Four 8-word slots, each starting with a key length of 0, 5 or 13.
        if (type == kRecDefaultKeys) {
            if (data.size() != 32) return kResLen;
            for (int i = 0; i < 4; ++i) {
                std::uint16_t len = data[8 * i];
                if (len != 0 && len != 5 && len != 13) return kResFailure;
            }
        }
        break;
    }
    // Records that need an apply step wait in pending. Others take effect now, drop any pin, and
    // can change the association.
    if (def->needsApply) {
        a.pending[type] = value;
    } else {
        a.active[type] = value;
        a.fixed.erase(type);
        Associate(a);
    }
    return kResSuccess;
}

// Builds a scan answer from the access points the card can hear now and queues it as a mailbox
// frame that becomes readable after the scenario's scan delay.
void Simulator::QueueScan(Adapter& a) {
    std::vector<const AccessPoint*> seen;
    const std::uint16_t mask = a.Word(0xFD10);
    // A scan name in 0xFCB2 makes the scan directed. Without one, a wanted SSID does the same;
    // with neither, the scan is open.
    const std::string scanName = WordsText(a.active[0xFCB2]);
    const std::string desired = WordsText(a.active[kRecDesiredSsid]);
    // A directed scan finds hidden networks of that name too.
    const std::string directed = !IsAny(scanName) ? scanName : !IsAny(desired) ? desired : std::string();
    for (const AccessPoint& ap : aps_) {
        if (!ap.inRange || ap.channel < 1 || ap.channel > 16 || !(mask & (1u << (ap.channel - 1)))) continue;
        // A directed scan drops networks of other names but keeps hidden ones.
        if (!directed.empty() && ap.ssid != directed && !ap.ssid.empty()) continue;
        seen.push_back(&ap);
        // At most 32 entries are reported.
        if (seen.size() == 32) break;
    }
    std::vector<std::uint8_t> bytes;
    for (const AccessPoint* ap : seen) {
        std::uint8_t e[kScanEntrySize] = {};
        Put16(e + 0, static_cast<std::uint16_t>(ap->channel));
        Put16(e + 2, static_cast<std::uint16_t>(ap->noise));
        Put16(e + 4, static_cast<std::uint16_t>(ap->signal));
        std::memcpy(e + 6, ap->bssid.data(), 6);
        Put16(e + 12, static_cast<std::uint16_t>(ap->beaconInterval));
        Put16(e + 14, ap->capability);
        // Entry layout: channel, noise, signal, BSSID at byte 6, beacon interval at 12, capability
        // at 14, name length at 16 and name at 18, cut to 32 bytes.
        std::size_t n = std::min<std::size_t>(ap->ssid.size(), 32);
        Put16(e + 16, static_cast<std::uint16_t>(n));
        std::memcpy(e + 18, ap->ssid.data(), n);
        bytes.insert(bytes.end(), e, e + kScanEntrySize);
    }
    Frame f;
    f.type = kRecScanResults;
    f.readyAt = platform::CurrentClock().NowMs() + scenario_.scanDelayMs;
    // Two extra bytes leave the result a whole number of words but not a whole number of entries.
    if (a.faults.scanNotWhole) bytes.resize(bytes.size() + 2, 0);
    f.words = BytesWords(bytes);
    f.length = static_cast<std::uint16_t>(f.words.size() + 1);
    // Zero words are added up to 33 entries, one more than a real scan ever carries.
    if (a.faults.scanOverflow) {
        // Claims 33 entries whatever it carries.
        f.words.resize(33 * kScanEntrySize / 2, 0);
        f.length = static_cast<std::uint16_t>(f.words.size() + 1);
    }
    Enqueue(a, std::move(f));
}

// Keeps the mailbox at kMailboxLimit frames by dropping the oldest first.
void Simulator::Enqueue(Adapter& a, Frame f) {
    if (a.mailbox.size() >= kMailboxLimit) a.mailbox.pop_front();
    a.mailbox.push_back(std::move(f));
}

// Handles a diagnostic message. A link test sent to an access point that has a link test name is
// answered by a mailbox frame 10 ms later.
void Simulator::LinkTest(Adapter& a, const std::uint8_t* msg, std::size_t n) {
    static const std::uint8_t kSnap[10] = {0x00, 0x42, 0xAA, 0xAA, 0x03, 0x00, 0x60, 0x1D, 0x00, 0x01};
    // Only messages of exactly kLinkTestSize bytes whose bytes 12 to 21 match kSnap are treated as
    // link tests; all others are ignored, and Request still reports success.
    if (n != kLinkTestSize || std::memcmp(msg + 12, kSnap, sizeof kSnap) != 0) return;
    // Counted for every matching message, even when no access point answers.
    a.txFrames++;
    std::array<std::uint8_t, 6> dest;
    std::memcpy(dest.data(), msg, 6);
    for (const AccessPoint& ap : aps_) {
        if (ap.bssid != dest || !ap.inRange || ap.linkTestName.empty()) continue;
        // 106 bytes make 53 words, so the answer's length word is 54.
        std::vector<std::uint8_t> bytes(110 - 4, 0);
        // bytes counted from the record's length word: 4..9 source, 10..15 destination
        std::memcpy(&bytes[0], ap.bssid.data(), 6);
        std::memcpy(&bytes[6], msg + 6, 6);
        bytes[12] = 0x00;
        bytes[13] = 0x42;
        std::memcpy(&bytes[14], kSnap + 2, 8);
        // The name is cut to 32 bytes and sits at byte 72.
        std::size_t len = std::min<std::size_t>(ap.linkTestName.size(), 32);
        std::memcpy(&bytes[72], ap.linkTestName.data(), len);
        Frame f;
        f.type = kRecLinkTestAnswer;
        f.readyAt = platform::CurrentClock().NowMs() + 10;
        f.words = BytesWords(bytes);
        f.length = static_cast<std::uint16_t>(f.words.size() + 1);
        Enqueue(a, std::move(f));
        // Only the first matching access point answers.
        return;
    }
}

// Carries out one request block in place. Bytes 0 to 3 hold the context, 6 the function, 8 the
// length, 10 the record type or action, and data starts at 12. The returned code is stored at byte
// 4 by Handle.
std::uint16_t Simulator::Request(Adapter& a, std::size_t index, std::uint8_t* block, std::size_t size) {
    const std::uint16_t fn = Get16(block + 6);
    const std::uint16_t len = Get16(block + 8);
    const std::uint16_t type = Get16(block + 10);
    std::uint8_t* data = block + 12;
    const std::size_t dataCap = size - 12;
    // Every function is refused while this fault is on: connects with kResInUse, the rest with
    // kResBusy.
    if (a.faults.busyStorm) return fn == kFnConnect ? kResInUse : kResBusy;
    switch (fn) {
    case kFnConnect:
        // Planned refusals are used up before any connect succeeds.
        if (a.busyLeft > 0) {
            a.busyLeft--;
            return kResInUse;
        }
        a.connects++;
        // The context takes the adapter index in bits 8 to 15 and the connect count in the low
        // byte, which wraps every 256. Adapter 1's third connect gives 0x534B0103. The
        // zero-context setting returns 0.
        Put32(block, a.zeroContext ? 0 : 0x534B0000u | static_cast<std::uint32_t>(index) << 8 |
                                             (++a.contextSeq & 0xFF));
        return kResSuccess;
    case kFnDisconnect:
        // The count never drops below zero.
        if (a.connects > 0) a.connects--;
        return kResSuccess;
    case kFnAction:
        switch (type) {
        // These actions are accepted and change nothing.
        case 4:
        case 11:
        case 12:
            return kResSuccess;
        case kActScan:
            if (!a.RadioOn()) return kResFailure;
            QueueScan(a);
            return kResSuccess;
        // All pending writes become active and unpinned at once, followed by one new association.
        case kActApply:
            for (auto& [t, v] : a.pending) {
                a.active[t] = v;
                a.fixed.erase(t);
            }
            a.pending.clear();
            Associate(a);
            return kResSuccess;
        default:
            return kResFailure;
        }
    case kFnDiagMsg:
        // Here the length counts message bytes and may not pass the block's data area.
        if (len > kBlockDataSize) return kResWrongIfb;
        if (!a.RadioOn()) return kResFailure;
        LinkTest(a, data, len);
        return kResSuccess;
    case kFnGetInfo: {
        // Here the length is the room the caller offers, in words, counting the type word.
        if (len > kMaxRecordLength) return kResWrongIfb;
        std::vector<std::uint16_t> words;
        std::uint16_t answerType = type;
        std::uint16_t realLength = 0;
        // A mailbox read answers with the frame's own type and length.
        if (type == kRecMailbox) {
            const std::uint64_t now = platform::CurrentClock().NowMs();
            // The first frame that is ready is taken, so a link test answer due in 10 ms can come
            // before an older scan that is still waiting.
            auto it = std::find_if(a.mailbox.begin(), a.mailbox.end(), [&](const Frame& f) { return f.readyAt <= now; });
            if (it != a.mailbox.end()) {
                answerType = it->type;
                words = it->words;
                realLength = it->length;
                a.mailbox.erase(it);
            } else {
                // When no frame is ready, the answer is length 1 with no data, and the type stays
                // the mailbox type.
                realLength = 1;
            }
        } else {
            auto value = Read(a, type);
            if (!value) return kResFailure;
            words = std::move(*value);
            realLength = static_cast<std::uint16_t>(words.size() + 1);
        }
        // Reports length 0, writes no data and still succeeds.
        if (a.faults.zeroLength) {
            Put16(block + 8, 0);
            Put16(block + 10, answerType);
            return kResSuccess;
        }
        // The copy is limited by the caller's room and by the block. A 3-word record read with
        // length 2 copies one word, reports length 4 and returns kResLen, so the caller learns the
        // size it needs.
        const std::size_t room = len > 0 ? len - 1u : 0u;
        const std::size_t n = std::min({words.size(), room, dataCap / 2});
        for (std::size_t i = 0; i < n; ++i) Put16(data + 2 * i, words[i]);
        Put16(block + 8, a.faults.lengthBeyondBlock ? static_cast<std::uint16_t>(5000) : realLength);
        Put16(block + 10, answerType);
        return words.size() > room ? kResLen : kResSuccess;
    }
    case kFnPutInfo: {
        // A length of 0 cannot even hold the type word, so it is refused.
        if (len > kMaxRecordLength || len == 0) return kResWrongIfb;
        std::vector<std::uint16_t> words(len - 1u);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = Get16(data + 2 * i);
        // The raw data bytes are passed as well, for records such as key text that are decoded
        // from bytes.
        return Write(a, type, words, data, (len - 1u) * 2u);
    }
    default:
        // Unknown functions are refused.
        return kResWrongIfb;
    }
}

// Entry point for one device I/O call. It runs entirely under mu_ and returns a Windows-style
// status. Whatever the outcome, the call ends as a trace entry through finish.
std::uint32_t Simulator::Handle(std::size_t adapter, platform::DeviceRequest& r) {
    std::lock_guard lock(mu_);
    TraceEntry t;
    t.adapter = adapter;
    t.ioctl = r.code;
    // The request block travels in the output buffer and is answered in place, so its header and
    // bytes are copied into the trace before Request changes them.
    const std::span<const std::uint8_t> received(r.output);
    if (received.size() >= 12) {
        t.context = Get32(&received[0]);
        t.function = Get16(&received[6]);
        t.length = Get16(&received[8]);
        t.type = Get16(&received[10]);
    }
    // Keep only the meaningful bytes: a full block per entry would hold
    // hundreds of megabytes at the trace limit.
    t.request.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(Meaningful(received)));
    // Records the status and, for a status-0 answer of at least 12 bytes, the result code and
    // answer bytes, then stores the trace entry.
    auto finish = [&](std::uint32_t status) {
        if (status == 0 && r.output.size() >= 12) {
            t.result = Get16(&r.output[4]);
            // Keep what the answer carries: header plus the record's words.
            std::size_t keep = r.output.size();
            if (t.function == kFnGetInfo) {
                std::uint16_t l = Get16(&r.output[8]);
                // A record read keeps the header plus the words given by the answer's length word,
                // capped at the data area.
                keep = std::min(keep, 12 + std::min<std::size_t>(l > 1 ? (l - 1u) * 2u : 0, kBlockDataSize));
            } else {
                // Other functions keep as many answer bytes as were kept from the request.
                keep = std::min(keep, t.request.size());
            }
            t.answer.assign(r.output.begin(), r.output.begin() + static_cast<std::ptrdiff_t>(keep));
        }
        t.status = status;
        // Dropping a tenth at once avoids moving the vector's contents on every call once the
        // trace is full.
        if (trace_.size() >= kTraceLimit) trace_.erase(trace_.begin(), trace_.begin() + kTraceLimit / 10);
        trace_.push_back(std::move(t));
        return status;
    };
    // The checks run in order: index, presence, hang, forced failure, I/O code, request code in
    // the input, then output size. The first one that fails decides the status.
    if (adapter >= adapters_.size()) return finish(win::ERROR_DEVICE_NOT_CONNECTED);
    Adapter& a = *adapters_[adapter];
    if (!a.present) return finish(win::ERROR_DEVICE_NOT_CONNECTED);
    // The output is left untouched, and the special status stands for a call that never completes.
    if (a.faults.hang) return finish(platform::kDeviceNoAnswer);
    if (a.faults.ioctlFailure) {
        r.bytesReturned = 0;
        return finish(win::ERROR_GEN_FAILURE);
    }
    if (r.code != kIoctlQueryGlobalStats) return finish(win::ERROR_NOT_SUPPORTED);
    if (r.input.size() < 4 || Get32(r.input.data()) != kOidUilRequest) return finish(win::ERROR_NOT_SUPPORTED);
    // The whole block is needed even for short requests, because answers are written up to
    // kBlockSize.
    if (r.output.size() < kBlockSize) {
        r.bytesReturned = 0;
        return finish(win::ERROR_INSUFFICIENT_BUFFER);
    }
    std::uint8_t* block = r.output.data();
    const std::uint16_t fn = Get16(block + 6);
    // The adapter index doubles as the index placed in the connect context.
    std::uint16_t result = Request(a, adapter, block, kBlockSize);
    if (fn == kFnGetInfo && result == kResSuccess) {
        // Faults that bend an answer that was fine.
        if (a.faults.wrongIdentity && Get16(block + 10) == kRecDriverIdentity && Get16(block + 8) >= 5) {
            Put16(block + 16, static_cast<std::uint16_t>(Get16(block + 16) + 1));  // major
            Put16(block + 18, 0);                                                   // minor
        }
        // Bytes 18 and 20 are data words 3 and 4, which needs a length of at least 6.
        if (a.faults.incompatibleRange && Get16(block + 10) == kRecDriverRange && Get16(block + 8) >= 6) {
            Put16(block + 18, 100);  // bottom
            Put16(block + 20, 120);  // top
        }
    }
    // The result code goes into bytes 4 and 5, and the full block size is reported whatever was
    // answered.
    Put16(block + 4, result);
    r.bytesReturned = static_cast<std::uint32_t>(kBlockSize);
    return finish(0);
}

std::vector<TraceEntry> Simulator::Trace() const {
    std::lock_guard lock(mu_);
    return trace_;
}

void Simulator::ClearTrace() {
    std::lock_guard lock(mu_);
    trace_.clear();
}

// Replaces an access point with the same BSSID or appends a new one, then reassociates every
// adapter, present or not.
void Simulator::AddAccessPoint(const AccessPoint& ap) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(aps_.begin(), aps_.end(), [&](const AccessPoint& x) { return x.bssid == ap.bssid; });
    if (it != aps_.end()) {
        *it = ap;
    } else {
        aps_.push_back(ap);
    }
    for (auto& a : adapters_) Associate(*a);
}

// Removes the first access point with that BSSID. When none matches it returns false and leaves
// the adapters alone.
bool Simulator::RemoveAccessPoint(const std::array<std::uint8_t, 6>& bssid) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(aps_.begin(), aps_.end(), [&](const AccessPoint& x) { return x.bssid == bssid; });
    if (it == aps_.end()) return false;
    aps_.erase(it);
    for (auto& a : adapters_) Associate(*a);
    return true;
}

// Changes every entry with that BSSID and reassociates every adapter even when none matched; the
// result tells whether any did.
bool Simulator::SetSignal(const std::array<std::uint8_t, 6>& bssid, int signal) {
    std::lock_guard lock(mu_);
    bool found = false;
    for (AccessPoint& ap : aps_) {
        if (ap.bssid == bssid) {
            ap.signal = signal;
            found = true;
        }
    }
    for (auto& a : adapters_) Associate(*a);
    return found;
}

bool Simulator::SetInRange(const std::array<std::uint8_t, 6>& bssid, bool inRange) {
    std::lock_guard lock(mu_);
    bool found = false;
    for (AccessPoint& ap : aps_) {
        if (ap.bssid == bssid) {
            ap.inRange = inRange;
            found = true;
        }
    }
    for (auto& a : adapters_) Associate(*a);
    return found;
}

std::vector<AccessPoint> Simulator::AccessPoints() const {
    std::lock_guard lock(mu_);
    return aps_;
}

// Removal keeps all state. Reinsertion resets active records, pending writes, the mailbox and the
// connect count, while pins, faults, planned refusals and the context counter stay as they were.
void Simulator::SetPresent(std::size_t adapter, bool present) {
    std::lock_guard lock(mu_);
    if (adapter >= adapters_.size()) return;
    Adapter& a = *adapters_[adapter];
    if (present && !a.present) {
        // A card inserted again starts from its start-up state.
        a.active = DefaultRecords(a.card, scenario_);
        a.pending.clear();
        a.mailbox.clear();
        a.connects = 0;
        Associate(a);
    }
    a.present = present;
}

bool Simulator::Present(std::size_t adapter) const {
    std::lock_guard lock(mu_);
    return adapter < adapters_.size() && adapters_[adapter]->present;
}

Faults Simulator::GetFaults(std::size_t adapter) const {
    std::lock_guard lock(mu_);
    return adapter < adapters_.size() ? adapters_[adapter]->faults : Faults{};
}

void Simulator::SetFaults(std::size_t adapter, const Faults& f) {
    std::lock_guard lock(mu_);
    if (adapter < adapters_.size()) adapters_[adapter]->faults = f;
}

namespace {
// Maps a fault name to its flag in Faults. The table drives SetFault, FaultNames, FaultFlag and
// the fault list in StatusJson, so adding a fault needs one entry here.
struct FaultField {
    const char* name;
    bool Faults::*member;
};
constexpr FaultField kFaultFields[] = {
    {"hang", &Faults::hang},
    {"ioctlFailure", &Faults::ioctlFailure},
    {"lengthBeyondBlock", &Faults::lengthBeyondBlock},
    {"scanNotWhole", &Faults::scanNotWhole},
    {"scanOverflow", &Faults::scanOverflow},
    {"zeroLength", &Faults::zeroLength},
    {"busyStorm", &Faults::busyStorm},
    {"incompatibleRange", &Faults::incompatibleRange},
    {"wrongIdentity", &Faults::wrongIdentity},
};
}  // namespace

// The name is looked up before the lock is taken. An unknown name or an adapter index out of range
// returns false.
bool Simulator::SetFault(std::size_t adapter, std::string_view name, bool on) {
    for (const FaultField& f : kFaultFields) {
        if (name == f.name) {
            std::lock_guard lock(mu_);
            if (adapter >= adapters_.size()) return false;
            adapters_[adapter]->faults.*f.member = on;
            return true;
        }
    }
    return false;
}

// Names in table order.
std::vector<std::string> Simulator::FaultNames() {
    std::vector<std::string> names;
    for (const FaultField& f : kFaultFields) names.emplace_back(f.name);
    return names;
}

// Returns a pointer into the caller's Faults, or nullptr for an unknown name; no simulator state
// is touched, so no lock is taken.
bool* FaultFlag(Faults& f, std::string_view name) {
    for (const FaultField& x : kFaultFields) {
        if (name == x.name) return &(f.*x.member);
    }
    return nullptr;
}

// The next n connects are refused with kResInUse, one per request.
void Simulator::SetBusyConnects(std::size_t adapter, int n) {
    std::lock_guard lock(mu_);
    if (adapter < adapters_.size()) adapters_[adapter]->busyLeft = n;
}

void Simulator::SetZeroContext(std::size_t adapter, bool on) {
    std::lock_guard lock(mu_);
    if (adapter < adapters_.size()) adapters_[adapter]->zeroContext = on;
}

// Goes through Read, so pinned and computed values are what a test sees here.
std::optional<std::vector<std::uint16_t>> Simulator::Record(std::size_t adapter, std::uint16_t type) const {
    std::lock_guard lock(mu_);
    if (adapter >= adapters_.size()) return std::nullopt;
    return Read(*adapters_[adapter], type);
}

// Only writes still waiting for the apply action; nullopt once applied or never written.
std::optional<std::vector<std::uint16_t>> Simulator::Pending(std::size_t adapter, std::uint16_t type) const {
    std::lock_guard lock(mu_);
    if (adapter >= adapters_.size()) return std::nullopt;
    const auto& p = adapters_[adapter]->pending;
    auto it = p.find(type);
    if (it == p.end()) return std::nullopt;
    return it->second;
}

// Sets a record from a test and reassociates the adapter.
void Simulator::SetRecord(std::size_t adapter, std::uint16_t type, std::vector<std::uint16_t> words) {
    std::lock_guard lock(mu_);
    if (adapter >= adapters_.size()) return;
    Adapter& a = *adapters_[adapter];
    // Records the driver computes are pinned; stored ones take the value.
    static constexpr std::uint16_t kComputed[] = {kRecPortStatus, kRecCurrentSsid, kRecCurrentBssid,
                                                  kRecCommsQuality, kRecTxRate,    0xFD50,
                                                  0xFD51,          kRecCurrentChannel, kRecDriverStatus,
                                                  kRecApStatus,    0xF100};
    const bool computed = std::find(std::begin(kComputed), std::end(kComputed), type) != std::end(kComputed);
    // A record already in active and not pinned is replaced like a driver write. Computed, unknown
    // or already-pinned records go to fixed, where they override Read until a driver write or
    // apply for that type unpins them.
    if (!computed && a.active.count(type) != 0 && a.fixed.count(type) == 0) {
        a.active[type] = std::move(words);
    } else {
        a.fixed[type] = std::move(words);
    }
    Associate(a);
}

// Returns a default-built status for an index out of range. "associated" covers ad hoc links as
// well as infrastructure ones.
AdapterStatus Simulator::Status(std::size_t adapter) const {
    std::lock_guard lock(mu_);
    AdapterStatus s;
    if (adapter >= adapters_.size()) return s;
    const Adapter& a = *adapters_[adapter];
    s.present = a.present;
    s.radioOn = a.RadioOn();
    s.apMode = a.ApMode();
    s.portStatus = a.portStatus;
    s.associated = a.portStatus >= kPortIbss;
    s.ssid = a.ssid;
    s.bssid = a.bssid;
    s.channel = a.channel;
    s.connects = a.connects;
    s.mailbox = a.mailbox.size();
    s.pending = a.pending;
    return s;
}

// Builds a readable summary. Each accessor called here takes the lock on its own, so parts are
// read one after another rather than as one snapshot.
std::string Simulator::StatusJson() const {
    nlohmann::json j;
    j["scenario"] = scenario_.name;
    j["adapters"] = nlohmann::json::array();
    for (std::size_t i = 0; i < AdapterCount(); ++i) {
        AdapterStatus s = Status(i);
        nlohmann::json a;
        a["index"] = i;
        a["present"] = s.present;
        a["radio"] = s.radioOn;
        a["apMode"] = s.apMode;
        a["portStatus"] = s.portStatus;
        a["associated"] = s.associated;
        a["ssid"] = s.ssid;
        a["bssid"] = MacText(s.bssid);
        a["channel"] = s.channel;
        a["connects"] = s.connects;
        a["mailbox"] = s.mailbox;
        nlohmann::json pending = nlohmann::json::object();
        for (const auto& [type, words] : s.pending) {
            char key[8];
            // "0x" plus four hex digits and the terminator fit in 8 bytes.
            std::snprintf(key, sizeof key, "0x%04X", type);
            pending[key] = words;
        }
        a["pending"] = pending;
        nlohmann::json settings = nlohmann::json::object();
        // These records are shown as word arrays through Record, so pinned values appear.
        for (std::uint16_t type : {0xFC00, 0xFC03, 0xFC20, 0xFC81, 0xFCB1, 0x0902}) {
            char key[8];
            std::snprintf(key, sizeof key, "0x%04X", type);
            if (auto v = Record(i, type)) settings[key] = *v;
        }
        for (std::uint16_t type : {0xFC02, 0xFC04}) {
            char key[8];
            std::snprintf(key, sizeof key, "0x%04X", type);
            // These two records are shown as text.
            if (auto v = Record(i, type)) settings[key] = WordsText(*v);
        }
        a["active"] = settings;
        Faults f = GetFaults(i);
        nlohmann::json faults = nlohmann::json::array();
        for (const FaultField& x : kFaultFields) {
            if (f.*x.member) faults.push_back(x.name);
        }
        a["faults"] = faults;
        j["adapters"].push_back(a);
    }
    j["accessPoints"] = nlohmann::json::array();
    for (const AccessPoint& ap : AccessPoints()) {
        j["accessPoints"].push_back({{"ssid", ap.ssid},
                                     {"bssid", MacText(ap.bssid)},
                                     {"channel", ap.channel},
                                     {"signal", ap.signal},
                                     {"inRange", ap.inRange}});
    }
    // Pretty-printed with two-space indentation.
    return j.dump(2);
}

// One compact JSON object per line, with request and answer bytes as hex. Trace returns a copy, so
// the text is built without holding the lock.
std::string Simulator::TraceJson() const {
    std::string out;
    for (const TraceEntry& t : Trace()) {
        nlohmann::json j = {{"adapter", t.adapter}, {"ioctl", t.ioctl},     {"function", t.function},
                            {"length", t.length},   {"type", t.type},       {"context", t.context},
                            {"status", t.status},   {"result", t.result},   {"request", Hex(t.request)},
                            {"answer", Hex(t.answer)}};
        out += j.dump();
        out += '\n';
    }
    return out;
}

}  // namespace sim
