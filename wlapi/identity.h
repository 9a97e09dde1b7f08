// Internal operations of the identity and compatibility exports. Each traces
// its entry and exit like an export but none is exported.
#pragma once

#include <cstdint>

#include "wlapi.h"

namespace wlapi {

/// Words of a range record as requested: the length word, the type, Role,
/// Id and 20 entries of three words.
inline constexpr std::uint16_t kRangeRequestLength = 63;
inline constexpr std::size_t kRangeRecordWords = kRangeRequestLength + 1;

/// The library's own supplier range: Role COMP_ROLE_SUPL, Id 7, one entry
/// (Variant 1, Bottom 1, Top 1).
const CompatibilityRangeBuffer& DaiSupplierRange();

/// WL_SUCCESS when Val is a well-formed range buffer (type, size, Num 1..20,
/// a known role, every used entry's variant 0..99, bottom and top 1..255,
/// top not below bottom); WL_INVALID_PARAMETER naming the first failed test.
int ValidCompatibilityRangeBuffer(const CompatibilityRangeBuffer* Val);

/// Takes a range record as read (kRangeRecordWords words, ltv[0] the length
/// the driver claims) into Val: Num = (2L - 6) / 6 computed without sign,
/// refused unless 1..20; then Role, Id and the entries; then validated. Val
/// keeps what was copied before a failed test.
int CompatibilityRangeLtvToBuffer(const std::uint16_t* ltv, CompatibilityRangeBuffer* Val);

/// Builds the range record of a valid buffer into ltv (kRangeRecordWords
/// words): length 3 * Num + 3, Role, Id and the entries as 16-bit words.
int CompatibilityRangeBufferToLtv(std::uint16_t* ltv, const CompatibilityRangeBuffer* Val);

/// WL_COMPATIBLE when both identities are well-formed buffers with the same
/// Major and Minor (component and variant are not compared),
/// WL_INCOMPATIBLE when the versions differ, WL_INVALID_PARAMETER for a
/// malformed buffer.
int WLIdentityCheck(const IdentityBuffer* Id1, const IdentityBuffer* Id2);

/// WL_COMPATIBLE when both ranges are valid; WL_INVALID_PARAMETER otherwise.
/// The ranges themselves are not compared.
int WLCompatibilityCheck(const CompatibilityRangeBuffer* ActBuf, const CompatibilityRangeBuffer* SupBuf);

}  // namespace wlapi
