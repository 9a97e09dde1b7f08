// The scan result store and the wire forms of the driver's information
// frames: scan results, the link-test message and its answer. Frames come
// from the driver and are read defensively: no length or count they claim
// reaches past the store or a caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wlapi.h"

namespace wlapi {

/// Record type of the mailbox: a read answers the next frame, or a record of
/// this type when the mailbox is empty.
inline constexpr std::uint16_t kMailboxRecord = 0x0820;
/// Frame types read from the mailbox.
inline constexpr std::uint16_t kScanResultsFrame = 0xF101;
inline constexpr std::uint16_t kLinkTestAnswerFrame = 0x0822;

inline constexpr std::size_t kScanEntryBytes = 50;
inline constexpr std::size_t kMaxScanEntries = 32;
/// A scan-results read asks for 801 words (type word and 32 entries); the
/// buffer holds the length word too.
inline constexpr std::uint16_t kScanFrameRoom = 801;
inline constexpr std::size_t kScanFrameWords = kScanFrameRoom + 1;
/// A link-test answer read asks for 64 words.
inline constexpr std::uint16_t kLinkAnswerRoom = 64;
inline constexpr std::size_t kLinkAnswerWords = kLinkAnswerRoom + 1;
/// The access point's name starts at this byte of the answer (counted from
/// its length word) and has at most kApNameMax characters.
inline constexpr std::size_t kLinkAnswerNameOffset = 76;
inline constexpr std::size_t kApNameMax = 32;
inline constexpr std::size_t kLinkTestFrameBytes = 78;

/// APName of a result whose access point did not name itself.
inline constexpr char kUnknownApName[] = "u n k n o w n";

/// Signal or noise level as the firmware reports it, in dBm: level - 149,
/// limited to -102 .. -10.
int LevelToDbm(std::uint32_t level);

/// One 50-byte scan entry, decoded (words little-endian).
struct ScanEntry {
    std::uint16_t channel = 0;
    std::uint16_t noise = 0;
    std::uint16_t signal = 0;
    std::uint8_t bssid[6] = {};
    std::uint16_t beaconInterval = 0;
    std::uint16_t capability = 0;
    std::uint16_t nameLength = 0;  ///< as reported; may exceed the 32 name bytes
    std::uint8_t name[32] = {};
};
ScanEntry DecodeScanEntry(const std::uint8_t* bytes);

/// Fills a result buffer's fields from an entry (header untouched): levels
/// in dBm and as reported, the name as a NUL-terminated SSID (at most 32
/// characters, whatever length the entry claims) and APName "u n k n o w n".
/// The two bytes after the BSSID and the SSID bytes after its NUL are left
/// as they were.
void FillScanResult(const ScanEntry& entry, ScanResultBuffer& out);

/// The library-wide result store of the last scan (`APs` and
/// `ScanCurrentBSSID`). Empty at load; a scan clears it first.
struct ScanStore {
    std::uint16_t len = 0;  ///< APs.len, 0 .. 32
    /// Copy of the last scan-results frame: length word, type word, 32 entries.
    std::array<std::uint16_t, kScanFrameWords> frame{};
    /// BSSID the adapter was associated with when the last scan ended.
    std::uint8_t currentBssid[6] = {};

    void Clear();
    /// Takes a scan-results frame as read (kScanFrameWords words; word 0 the
    /// length the driver claims). The count is (2L - 2) / 50; a frame that
    /// claims more than 32 entries leaves the store empty and answers false.
    bool Take(const std::uint16_t* words);
    /// Entry n, counted from 1; n must be 1 .. len.
    ScanEntry Entry(unsigned n) const;
};

/// The process-wide store.
ScanStore& Scans();

/// The 78-byte link-test message to destination from source: the length of
/// the rest (66) most significant byte first, the LLC/SNAP header with the
/// organisation code 00 60 1D and protocol 00 01, then zeros.
std::array<std::uint8_t, kLinkTestFrameBytes> BuildLinkTestFrame(const std::uint8_t* destination,
                                                                 const std::uint8_t* source);

/// Copies the access point's name out of a link-test answer (kLinkAnswerWords
/// words as read) into name, which has room for kApNameMax + 1 bytes: the
/// text from byte 76 up to its NUL, at most 32 characters, NUL-terminated.
void LinkTestAnswerName(const std::uint16_t* answer, char* name);

namespace testing {
/// Empties the scan store and ScanCurrentBSSID, as at load.
void ResetScanStore();
}  // namespace testing

}  // namespace wlapi
