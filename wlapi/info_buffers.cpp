/*
 * Converts the raw data words of the information records into the interface's typed buffers and
 * builds the default-keys record from a key buffer. The functions keep no state; each reads only
 * the words it is given and writes only the output it is handed.
 */
#include "info_buffers.h"

#include <algorithm>
#include <cstring>

#include "scan_store.h"

namespace wlapi {

std::uint32_t QualityCategory(std::uint32_t quality, int noiseDbm) {
    if (quality > 25) return 5;
    if (quality >= 16) return 4;
    // For example, quality 10 gives 3 when the noise is -95 dBm and 2 when it is -80 dBm.
    if (quality >= 2) return noiseDbm <= -90 ? 3 : 2;
    return 1;
}

void FillSupportedRates(const std::uint16_t* data, SupportedDataRateBuffer& out) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, data + 1, sizeof bytes);  // words are little-endian on the wire and here
    const std::uint32_t count = std::min<std::uint32_t>(data[0], 8);
    out.Num = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.Rate[i].Basic = (bytes[i] & 0x80) != 0 ? 1 : 0;
        // Byte 0x96 has bit 7 set, so it is basic, and 0x16 = 22 units gives 11.0.
        out.Rate[i].Rate = (bytes[i] & 0x7F) * 0.5;
    }
}

void FillCommunicationsQuality(const std::uint16_t* data, CommunicationsQualityBuffer& out) {
    out.Quality = data[0];
    out.SignalDbm = LevelToDbm(data[1]);
    out.NoiseDbm = LevelToDbm(data[2]);
    out.Signal = data[1];
    out.Noise = data[2];
    out.QualityCategory = QualityCategory(out.Quality, out.NoiseDbm);
}

void FillTallies(std::uint16_t length, const std::uint16_t* data, TalliesBuffer& out) {
    // A length word counts the type word too, so length 57 gives (57 - 1) / 2 = 28 counters;
    // length 0 or 1 gives none.
    const std::size_t count = std::min<std::size_t>(length > 0 ? (length - 1u) / 2u : 0u, 28);
    for (std::size_t i = 0; i < count; ++i) {
        out.Counter[i] = static_cast<std::uint32_t>(data[2 * i]) | static_cast<std::uint32_t>(data[2 * i + 1]) << 16;
    }
}

void BuildDefaultKeysRecord(const KeyInfoBuffer& keys, std::uint16_t (&ltv)[34]) {
    std::memset(ltv, 0, sizeof ltv);
    ltv[0] = 33;
    ltv[1] = 0xFCB0;
    for (std::size_t k = 0; k < MAX_NUM_KEYS; ++k) {
        // Each key takes 8 words: its length word and 7 words that hold the 14 key bytes.
        std::uint16_t* slot = ltv + 2 + 8 * k;
        // Clamping to 14 keeps the copy inside the key's slot even when Len is larger.
        const std::uint32_t len = std::min<std::uint32_t>(keys.Key[k].Len, 14);
        slot[0] = static_cast<std::uint16_t>(len);
        std::memcpy(slot + 1, keys.Key[k].Data, len);
    }
}

}  // namespace wlapi
