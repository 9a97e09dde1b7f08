// Conversions of the information records into the typed buffers of the
// interface. Pure functions over the record words as read.
#pragma once

#include <cstdint>

#include "wlapi.h"

namespace wlapi {

/// Link-quality category 1 (worst) .. 5 from the quality value and the noise
/// in dBm: above 25: 5; 16..25: 4; 2..15: 3 when the noise is -90 dBm or
/// lower, else 2; 0..1: 1.
std::uint32_t QualityCategory(std::uint32_t quality, int noiseDbm);

/// Fills Num and the rates from the data words of record 0xFDC6 (a count
/// word, then one byte per rate: bit 7 basic, bits 0..6 in 500 kbit/s
/// units). data holds 5 words. At most 8 rates are taken, and Num never
/// claims more than were filled; entries past Num are left as they were.
void FillSupportedRates(const std::uint16_t* data, SupportedDataRateBuffer& out);

/// Fills the quality buffer from the three data words of record 0xFD43
/// (quality, signal level, noise level).
void FillCommunicationsQuality(const std::uint16_t* data, CommunicationsQualityBuffer& out);

/// Copies (length - 1) / 2 32-bit counters (low word first), at most 28,
/// from the data words of a tallies record of the given returned length;
/// counters past them are left as they were. data holds at least 56 words.
void FillTallies(std::uint16_t length, const std::uint16_t* data, TalliesBuffer& out);

/// The default-keys record 0xFCB0 (length word, type, then per key a length
/// word and 14 key bytes, zero-filled): 34 words. Every key's Len must be 0,
/// 5 or 13.
void BuildDefaultKeysRecord(const KeyInfoBuffer& keys, std::uint16_t (&ltv)[34]);

}  // namespace wlapi
