// #, @ and V: installation queries and the version line.
#include <algorithm>
#include <cstdio>

#include "driverlink/adapters.h"
#include "platform/atoms.h"
#include "regtool/commands.h"
#include "regtool/exit_codes.h"

namespace regtool {

namespace {

// The Client Manager's key under HKEY_LOCAL_MACHINE, probed by RunClientManagerTest.
constexpr char kClientManagerKey[] = "Software\\Skyvane Air\\Client Manager";
constexpr char kVersionText[] = "7.44.46.450";

}  // namespace

int RunCountAdapters(const CommandArgs&, ToolContext&) {
    // The result is published both as a global atom and as the exit code. Two or more adapters
    // give kExitMoreAdapters, and fewer give the next code.
    const bool several = CountInstalledAdapters(DeviceIdList) >= 2;
    win::GlobalAddAtom(several ? "MORE INSTALLED" : "ONE INSTALLED");
    return several ? kExitMoreAdapters : kExitMoreAdapters + 1;
}

int RunClientManagerTest(const CommandArgs&, ToolContext&) {
    char version[512] = {};
    // Any nonzero return counts as installed; the version text itself is not used.
    const bool installed =
        RegistryReadString(win::HKEY_LOCAL_MACHINE, kClientManagerKey, "version", version) != 0;
    win::GlobalAddAtom(installed ? "CQI INSTALLED 1" : "CQI INSTALLED 0");
    // An installed manager answers kExitNoClientManager + 1, and a missing one answers
    // kExitNoClientManager.
    return installed ? kExitNoClientManager + 1 : kExitNoClientManager;
}

int RunVersion(const CommandArgs&, ToolContext& context) {
    char line[128];
    // %.*s bounds the name by its size, since a string_view need not end in a NUL.
    const int length =
        std::snprintf(line, sizeof line, "%.*s Variant %d, Version %s\n",
                      static_cast<int>(context.identity.name.size()),
                      context.identity.name.data(), context.identity.variant, kVersionText);
    // snprintf reports the untruncated length, so the copy is capped at 127 characters. A negative
    // result leaves the output unchanged.
    if (length > 0) context.output.assign(line, std::min<std::size_t>(length, sizeof line - 1));
    return kExitDone;
}

}  // namespace regtool
