/*
 * Decodes the driver's scan-results frames and link-test answers and keeps the last scan in one
 * process-wide ScanStore. Take copies a whole frame and derives the entry count from its length
 * word, refusing more than 32. Entry decodes one 50-byte entry from that copy, and FillScanResult
 * turns it into the caller's result fields. The link-test side builds the outgoing message and
 * copies a bounded name out of an answer.
 */
#include "scan_store.h"

#include <algorithm>
#include <cstring>

namespace wlapi {

namespace {

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

int LevelToDbm(std::uint32_t level) {
    // Widened before subtracting so a small level cannot wrap: 100 gives -49, 0 gives -149 and
    // clamps to -102, 200 gives 51 and clamps to -10.
    long long dbm = static_cast<long long>(level) - 149;
    return static_cast<int>(std::clamp<long long>(dbm, -102, -10));
}

ScanEntry DecodeScanEntry(const std::uint8_t* bytes) {
    ScanEntry e;
    e.channel = Word(bytes + 0);
    e.noise = Word(bytes + 2);
    e.signal = Word(bytes + 4);
    std::memcpy(e.bssid, bytes + 6, 6);
    e.beaconInterval = Word(bytes + 12);
    e.capability = Word(bytes + 14);
    e.nameLength = Word(bytes + 16);
    std::memcpy(e.name, bytes + 18, sizeof e.name);
    return e;
}

void FillScanResult(const ScanEntry& entry, ScanResultBuffer& out) {
    out.Channel = entry.channel;
    out.NoiseDbm = LevelToDbm(entry.noise);
    out.SignalDbm = LevelToDbm(entry.signal);
    out.NoiseLevel = entry.noise;
    out.SignalLevel = entry.signal;
    std::memcpy(out.BSSID, entry.bssid, sizeof entry.bssid);
    out.BeaconInterval = entry.beaconInterval;
    out.Capability = entry.capability;
    // The entry holds 32 name bytes whatever length it claims.
    std::size_t n = std::min<std::size_t>(entry.nameLength, sizeof entry.name);
    std::memcpy(out.SSID, entry.name, n);
    out.SSID[n] = '\0';
    std::memcpy(out.APName, kUnknownApName, sizeof kUnknownApName);
}

void ScanStore::Clear() {
    len = 0;
    frame.fill(0);
}

bool ScanStore::Take(const std::uint16_t* words) {
    std::copy_n(words, kScanFrameWords, frame.begin());
    // A length word of 0 counts as no entries, not as a negative count.
    const int claimed = (2 * static_cast<int>(words[0]) - 2) / static_cast<int>(kScanEntryBytes);
    // Length 101 gives (202 - 2) / 50 = 4 entries, 801 gives 32, and 826 gives 33, which is
    // refused after the copy and wipes the store.
    if (claimed > static_cast<int>(kMaxScanEntries)) {
        Clear();
        return false;
    }
    len = static_cast<std::uint16_t>(std::max(claimed, 0));
    return true;
}

ScanEntry ScanStore::Entry(unsigned n) const {
    if (n < 1 || n > std::min<unsigned>(len, kMaxScanEntries)) return ScanEntry{};
    std::uint8_t bytes[kScanFrameWords * 2];
    // The byte copy allows reads at any offset; byte 4 is past the length and type words, so entry
    // n starts at 4 + (n - 1) * 50 and entry 32 ends at byte 1604, the frame's end.
    std::memcpy(bytes, frame.data(), sizeof bytes);
    return DecodeScanEntry(bytes + 4 + (n - 1) * kScanEntryBytes);
}

ScanStore& Scans() {
    static ScanStore store;
    return store;
}

std::array<std::uint8_t, kLinkTestFrameBytes> BuildLinkTestFrame(const std::uint8_t* destination,
                                                                 const std::uint8_t* source) {
    std::array<std::uint8_t, kLinkTestFrameBytes> f{};
    std::memcpy(&f[0], destination, 6);
    std::memcpy(&f[6], source, 6);
    static constexpr std::uint8_t kRest[10] = {0x00, 0x42, 0xAA, 0xAA, 0x03, 0x00, 0x60, 0x1D, 0x00, 0x01};
    std::memcpy(&f[12], kRest, sizeof kRest);
    return f;
}

static_assert(kLinkAnswerNameOffset + kApNameMax <= kLinkAnswerWords * 2, "the name lies inside the answer");

void LinkTestAnswerName(const std::uint16_t* answer, char* name) {
    std::uint8_t bytes[kLinkAnswerWords * 2];
    std::memcpy(bytes, answer, sizeof bytes);
    const std::uint8_t* text = bytes + kLinkAnswerNameOffset;
    std::size_t n = 0;
    while (n < kApNameMax && text[n] != 0) ++n;
    std::memcpy(name, text, n);
    name[n] = '\0';
}

namespace testing {
void ResetScanStore() {
    Scans().Clear();
    std::memset(Scans().currentBssid, 0, sizeof Scans().currentBssid);
}
}  // namespace testing

}  // namespace wlapi
