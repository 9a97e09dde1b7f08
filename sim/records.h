// The record table of the simulated driver: every record it knows, its
// shape, whether and how it can be written, and its value after start-up.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/sim.h"

namespace sim {

/// Shape of a record's data words.
enum class Shape {
    Word,     ///< one word
    Text,     ///< counted text: count word and 32 bytes (17 words)
    Address,  ///< three words, six bytes
    Words,    ///< fixed number of words
    Status,   ///< 14 words, read-only form of 0x0825 and 0x0901
};

/// How the driver treats one record type.
struct RecordDef {
    std::uint16_t type;
    Shape shape;
    std::uint16_t words;  ///< data words of the read form
    bool writable;
    std::int32_t low;   ///< accepted range of a one-word write
    std::int32_t high;
    bool needsApply;    ///< a write waits for the apply action
};

/// The definition of a record type, or nullptr when the driver has none.
const RecordDef* FindRecord(std::uint16_t type);
/// Every record definition, in type order.
const std::vector<RecordDef>& RecordTable();

/// The start-up values of every stored record of an adapter.
std::map<std::uint16_t, std::vector<std::uint16_t>> DefaultRecords(const AdapterSpec& card,
                                                                   const Scenario& scenario);

/// Counted-text words of a text (cut at 32 bytes).
std::vector<std::uint16_t> TextWords(const std::string& text);
/// The text of counted-text words (count capped at the bytes present and at 32).
std::string WordsText(const std::vector<std::uint16_t>& words);
std::vector<std::uint16_t> AddressWords(const std::array<std::uint8_t, 6>& a);
std::vector<std::uint16_t> BytesWords(const std::vector<std::uint8_t>& bytes);

}  // namespace sim
