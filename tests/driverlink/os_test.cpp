// OS kind detection and its version texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "support/temp_machine.h"

namespace {

// Both keys sit under HKEY_LOCAL_MACHINE. The NT one carries CurrentVersion, CurrentBuildNumber
// and CSDVersion, and the 9x one carries VersionNumber and SubVersionNumber, as the test writes
// them.
const char* const kNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char* const k9xKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// One detection case: the registry values to write, and the kind and 128-byte version text
// GetOSType must give for them. The text puts the csd value between the version and "Build" with a
// blank on each side, and prints the minor number with two digits, so "4.0" shows as 4.00 and
// "5.1" as 5.01.
struct VersionCase {
    const char* name;
    bool nt;
    const char* version;  ///< "CurrentVersion" (NT) or "VersionNumber" (9x)
    const char* build;    ///< NT only
    std::string csd;      ///< "CSDVersion" (NT) or "SubVersionNumber" (9x)
    std::uint32_t kind;
    std::string text;
};

// Names each instance by its case, so a failure reads as the release rather than as raw field
// bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

const VersionCase kVersions[] = {
    {"Windows95", false, "4.00.950", nullptr, "", OS_WIN95, "WIN95 Versie 4.00  Build 950"},
    {"Windows95Osr2", false, "4.00.1111", nullptr, " B ", OS_WIN95, "WIN95 Versie 4.00  B  Build 1111"},
    {"Windows98", false, "4.10.1998", nullptr, "", OS_WIN98, "WIN98 Versie 4.10  Build 1998"},
    {"Windows98Se", false, "4.10.2222", nullptr, " A ", OS_WIN98, "WIN98 Versie 4.10  A  Build 2222"},
    {"WindowsMe", false, "4.90.3000", nullptr, " ", OS_WIN98, "WIN98 Versie 4.90   Build 3000"},
    {"NineXMajorFive", false, "5.00.100", nullptr, "", OS_WIN98, "WIN98 Versie 5.00  Build 100"},
    {"WindowsNt351", true, "3.51", "1057", "Service Pack 5", OS_WINNT, "WINNT Versie 3.51 Service Pack 5 Build 1057"},
    {"WindowsNt4", true, "4.0", "1381", "Service Pack 6", OS_WINNT, "WINNT Versie 4.00 Service Pack 6 Build 1381"},
    {"Windows2000", true, "5.0", "2195", "Service Pack 4", OS_WIN2000,
     "WIN2000 Versie 5.00 Service Pack 4 Build 2195"},
    {"WindowsXp", true, "5.1", "2600", "Service Pack 2", OS_WIN2001, "WIN2001 Versie 5.01 Service Pack 2 Build 2600"},
    {"Server2003", true, "5.2", "3790", "", OS_WIN2001, "WIN2001 Versie 5.02  Build 3790"},
    {"LaterMajorWithMinorZero", true, "6.0", "70000", "", OS_WIN2000, "WIN2000 Versie 6.00  Build 4464"},
    // A long service-pack text ends where the 128-byte version text ends.
    {"LongServicePack", true, "5.1", "2600", std::string(127, 'S'), OS_WIN2001,
     ("WIN2001 Versie 5.01 " + std::string(127, 'S')).substr(0, 127)},
};

class OsTypeTest : public ::testing::TestWithParam<VersionCase> {
protected:
    testsupport::TempMachine machine_;
};

TEST_P(OsTypeTest, KindAndVersionText) {
    const VersionCase& c = GetParam();
    if (c.nt) {
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, kNtKey, "CurrentVersion", c.version));
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, kNtKey, "CurrentBuildNumber", c.build));
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, kNtKey, "CSDVersion", c.csd.c_str()));
    } else {
        // Without the NT key only the 9x values are left for detection.
        ASSERT_EQ(RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kNtKey), 0);
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, k9xKey, "VersionNumber", c.version));
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, k9xKey, "SubVersionNumber", c.csd.c_str()));
    }
    // Sixteen guard bytes past the 128-byte text, filled with 0xBD, show whether GetOSType writes
    // beyond its text.
    char text[128 + 16];
    std::memset(text, 0xBD, sizeof(text));
    EXPECT_EQ(GetOSType(text), c.kind);
    EXPECT_EQ(CurrentOSKind(), c.kind);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_TRUE(std::all_of(text + 128, text + sizeof(text), [](char b) { return b == '\xBD'; }));
    // A null text pointer still yields the kind.
    EXPECT_EQ(GetOSType(nullptr), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Versions, OsTypeTest, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

// With no version key the kind is OS_UNKNOWN and every later step fails: the channel open reports
// no driver, the single-channel connect reports no adapter, and discovery finds no key and no
// adapter.
TEST(OsTypeUnknownTest, NoVersionIsUnknownAndOpensNothing) {
    testsupport::TempMachine machine;
    ASSERT_EQ(RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kNtKey), 0);
    char text[128];
    EXPECT_EQ(GetOSType(text), OS_UNKNOWN);
    EXPECT_STREQ(text, "Unknown OS!");

    UilChannel* channel = nullptr;
    EXPECT_EQ(uil_channel_open("", kVendorCode, &channel), UIL_ERR_NO_DRV);
    EXPECT_EQ(channel, nullptr);
    EXPECT_EQ(uil_connect(kVendorCode), UIL_ERR_NO_NIC);
    EXPECT_EQ(FindDriverKey(DeviceIdList[0]), 0);
    EXPECT_STREQ(DriverKeyPath(), "");
    EXPECT_EQ(EnumAdapters(nullptr, DeviceIdList, kVendorCode), 0);
    EXPECT_EQ(CountInstalledAdapters(DeviceIdList), 0);
}

}  // namespace
