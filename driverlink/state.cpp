/*
 * Storage for the process-wide driver link state; each value starts empty, null or OS_UNKNOWN.
 */
#include "driverlink/state.h"

#include "driverlink/os.h"

namespace driverlink {

std::uint32_t g_osKind = OS_UNKNOWN;
char g_versionText[kVersionTextSize] = {};
char g_driverKeyPath[kDriverKeyPathSize] = {};
UilChannel* g_channelSlot = nullptr;
char g_enumVendor[kVendorSize] = {};

}  // namespace driverlink
