// Process-wide state of the driver link, kept in one place. Every value is
// unguarded: callers make one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct UilChannel;

namespace driverlink {

inline constexpr std::size_t kVersionTextSize = 128;
inline constexpr std::size_t kDriverKeyPathSize = 128;
inline constexpr std::size_t kVendorSize = 4;

/// The OS kind set by GetOSType.
extern std::uint32_t g_osKind;
/// The version text set by GetOSType.
extern char g_versionText[kVersionTextSize];
/// The adapter parameter key FindDriverKey found.
extern char g_driverKeyPath[kDriverKeyPathSize];
/// The channel slot of the single-channel functions.
extern UilChannel* g_channelSlot;
/// The vendor code uil_connect hands to the opens while it enumerates.
extern char g_enumVendor[kVendorSize];

}  // namespace driverlink
