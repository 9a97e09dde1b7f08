// H, M and R: the desired network name, the MAC address and the radio switch.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "regtool/commands.h"
#include "regtool/driver_session.h"
#include "regtool/exit_codes.h"
#include "regtool/machine_access.h"
#include "wlapi/store/profile_record.h"
#include "wlapi/store/profile_values.h"

namespace regtool {

namespace {

constexpr std::uint16_t kRecOwnMac = 0xFC01;
constexpr std::uint16_t kMacLength = 4;  // type word + 6 bytes
constexpr std::uint16_t kRecDesiredSsid = 0xFC02;
constexpr std::uint16_t kSsidLength = 18;  // type word + length word + 32 characters
constexpr std::size_t kSsidChars = 32;
constexpr std::uint16_t kRecRadioSwitch = 0x0902;

/// The running driver's desired SSID, cut at its length word, at 32
/// characters and at a NUL; false when the driver cannot be asked.
bool DriverDesiredSsid(std::string* ssid) {
    DriverSession driver;
    if (!driver.Connect()) return false;
    std::array<std::uint16_t, 1 + kSsidLength> record{kSsidLength, kRecDesiredSsid};
    if (!driver.Read(record, 2)) return false;
    // Only the words the driver sent count; the rest of the buffer is zero.
    const std::size_t sent = (std::min<std::size_t>(record[0], kSsidLength) - 2) * 2;
    const std::size_t length = std::min<std::size_t>({record[2], kSsidChars, sent});
    const char* chars = reinterpret_cast<const char*>(&record[3]);
    ssid->assign(chars, strnlen(chars, length));
    return true;
}

}  // namespace

int RunShowSsid(const CommandArgs& args, ToolContext& context) {
    const int profile = std::get<ProfileArgs>(args).profile;
    std::string adapterKey;
    if (!AdapterTest(&adapterKey)) {
        context.output = kNoSsidText;
        return kExitNoAdapter;
    }
    std::string ssid;
    const bool fromDriver =
        profile == 0 && CurrentOSKind() == OS_WIN2001 && DriverDesiredSsid(&ssid);
    if (!fromDriver) {
        const std::string path =
            profile != 0 ? wlstore::ProfileKeyPath(static_cast<std::uint32_t>(profile)) : adapterKey;
        wlstore::TextField stored;
        ssid = wlstore::ReadTextValue(path.c_str(), "DesiredSSID", stored) ? stored : kNoSsidText;
    }
    context.output = ssid;
    return DriverVersionTest(adapterKey) ? kExitDone : kExitWrongDriver;
}

int RunShowMac(const CommandArgs&, ToolContext& context) {
    context.output = kNoMacText;
    DriverSession driver;
    if (const int failed = driver.Open()) return failed;
    std::array<std::uint16_t, 1 + kMacLength> record{kMacLength, kRecOwnMac};
    if (!driver.Read(record, kMacLength)) return kExitDriverUnreachable;
    driver.Close();
    std::array<std::uint8_t, 6> mac;
    std::memcpy(mac.data(), &record[2], mac.size());
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    context.output = text;
    return kExitDone;
}

int RunRadio(const CommandArgs& args, ToolContext&) {
    const int mode = std::get<RadioArgs>(args).mode;
    std::string adapterKey;
    if (!AdapterTest(&adapterKey)) return kExitNoAdapter;
    if (!DriverVersionTest(adapterKey)) return kExitWrongDriver;
    if (mode == 2) {
        // The driver takes a missing or meaningless switch as on.
        std::uint32_t enabled = 1;
        if (!wlstore::ReadNumberValue(adapterKey.c_str(), "DriverEnable", &enabled) || enabled > 1) {
            enabled = 1;
        }
        return kExitRadioBase + static_cast<int>(enabled);
    }
    const auto word = static_cast<std::uint16_t>(mode);
    RegistryWriteDword(win::HKEY_LOCAL_MACHINE, adapterKey.c_str(), "DriverEnable", word);
    DriverSession driver;
    const int opened = driver.Open();
    if (opened == kExitWrongDriver) return opened;
    if (opened == kExitDone) {
        const std::array<std::uint16_t, 3> record{2, kRecRadioSwitch, word};
        driver.Load(record.data());
    }
    return kExitDone;
}

}  // namespace regtool
