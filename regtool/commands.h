// The commands of the console utility, one function each. Every function
// gets arguments that passed its parser and answers the exit code; the only
// text any of them leaves in context.output is the answer of H, M and V.
#pragma once

#include "regtool/command_table.h"

namespace regtool {

/// #: counts the installed adapters; atom "ONE INSTALLED" (301) or "MORE INSTALLED" (300).
int RunCountAdapters(const CommandArgs& args, ToolContext& context);
/// @: Client Manager test; atom "CQI INSTALLED 1" (101) or "CQI INSTALLED 0" (100).
int RunClientManagerTest(const CommandArgs& args, ToolContext& context);
/// V: the version line.
int RunVersion(const CommandArgs& args, ToolContext& context);

/// E: stores an encoded key text for a profile.
int RunStoreText(const CommandArgs& args, ToolContext& context);
/// e: as E, then loads the text into the running driver; 6 when the driver
/// does not take it.
int RunStoreAndLoadText(const CommandArgs& args, ToolContext& context);
/// K: builds a key block from four key arguments and stores it in profile 1
/// (or the root key when no adapter is installed).
int RunKeySet(const CommandArgs& args, ToolContext& context);
/// W and w: sets key 1 in the running driver (keys 2 to 4 from the template)
/// and in the chosen profile (keeping its keys 2 to 4). The profile's stored
/// block is checked before the driver is loaded, so a command that ends with
/// 3 leaves the driver's keys as they were.
int RunKey1Set(const CommandArgs& args, ToolContext& context);

/// H: prints the desired SSID, or "XXXXXX".
int RunShowSsid(const CommandArgs& args, ToolContext& context);
/// M: prints the adapter's MAC address, or "XXXXXXXXXXXX".
int RunShowMac(const CommandArgs& args, ToolContext& context);
/// R: radio off, radio on, or 200 + the stored switch.
int RunRadio(const CommandArgs& args, ToolContext& context);

/// The texts H and M print when they fail.
inline constexpr char kNoSsidText[] = "XXXXXX";
inline constexpr char kNoMacText[] = "XXXXXXXXXXXX";

}  // namespace regtool
