// ProfileValueTable: the 21 values of a profile, in the order every reader
// and writer walks them, with their scopes, ranges, defaults and the names
// the applet's settings import looks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wlapi/store/profile_record.h"

namespace wlstore {

/// Registry type of a row: REG_SZ (1) for texts, REG_DWORD (4) for numbers.
inline constexpr std::uint32_t kRowText = 1;
inline constexpr std::uint32_t kRowNumber = 4;

/// One row. A text row names its field with `text`, a number row with
/// `number`; the other is null.
struct ProfileValueRow {
    std::uint32_t type;        ///< kRowText or kRowNumber
    std::uint32_t readScope;   ///< VALUE_SCOPE_... or VALUE_SCOPE_NEVER
    std::uint32_t writeScope;  ///< VALUE_SCOPE_... or VALUE_SCOPE_NEVER
    const char* name;          ///< registry value name
    TextField recVeloranInfo::*text;
    std::uint32_t recVeloranInfo::*number;
    bool hasRange;  ///< numbers outside minimum..maximum read as the default
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t defaultNumber;
    const char* defaultText;  ///< null: no default text (an empty text stays empty)
    const char* importName;   ///< name in the applet's settings import, or null
    int importConversion;     ///< 2 on RTSThreshold, 1 on Encryption, else 0
};

inline constexpr std::size_t kProfileValueRows = 21;
using ProfileValueTable = std::array<ProfileValueRow, kProfileValueRows>;

/// Which deliverable's copy: the applet's differs in two rows (ConfigName
/// defaults to "Default", InterruptNumber has the range 3..15).
enum class TableVariant { Library, Applet };

/// The table of a variant; built once, lives for the process.
const ProfileValueTable& GetProfileValueTable(TableVariant variant);

/// The row named name (case-insensitive), or null.
const ProfileValueRow* FindProfileValueRow(const ProfileValueTable& table, const char* name);

}  // namespace wlstore
