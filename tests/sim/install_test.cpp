// What installing each built-in scenario leaves in the machine.
#include <gtest/gtest.h>

#include <cstring>

#include "client.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace {

// One registry value as Read returns it: its registry type and a text form of its data.
struct Value {
    win::DWORD type = 0;
    std::string data;  // REG_SZ without its NUL, or the DWORD as decimal text
};

// Reads one value below HKEY_LOCAL_MACHINE into a 600-byte buffer and closes the key before
// looking at the result; nullopt when the key won't open or the query fails. A 4-byte REG_DWORD
// becomes decimal text (44 gives "44"), and any other type keeps its raw bytes.
std::optional<Value> Read(const std::string& key, const char* name) {
    win::HKEY k = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key.c_str(), win::KEY_READ, &k) != 0) return std::nullopt;
    win::BYTE buf[600];
    win::DWORD size = sizeof buf, type = 0;
    win::LONG rc = win::RegQueryValueEx(k, name, &type, buf, &size);
    win::RegCloseKey(k);
    if (rc != 0) return std::nullopt;
    Value v{type, {}};
    if (type == win::REG_DWORD && size == 4) {
        win::DWORD d;
        std::memcpy(&d, buf, 4);
        v.data = std::to_string(d);
    } else {
        v.data.assign(reinterpret_cast<char*>(buf), size);
        // Only one trailing NUL is dropped, so a REG_SZ compares as plain text.
        if (!v.data.empty() && v.data.back() == '\0') v.data.pop_back();
    }
    return v;
}

const std::string kPcCard = "Skyvane-Skyvane_Air_SV-410_Wireless_PC_Card-39FC";
const std::string kNetClass = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// One expected value: key path relative to HKEY_LOCAL_MACHINE, value name, registry type and data
// in Read's text form.
struct Expect {
    std::string key;
    const char* name;
    win::DWORD type;
    std::string data;
};

// One built-in scenario: the platform id and major and minor version GetVersionEx must report
// while it runs, the values it installs, and the device names to open.
struct InstallCase {
    std::string scenario;
    win::DWORD platform, major, minor;
    std::vector<Expect> values;
    std::vector<std::string> devices;  // names a client opens (NT 4: after defining the DOS name)
};

TEST(SimInstall, BuiltinScenariosInstallAsTheirWindowsVersion) {
    const std::string xpEnum = "System\\CurrentControlSet\\Enum\\";
    const std::string xpClass = "System\\CurrentControlSet\\Control\\Class\\" + kNetClass + "\\";
    const std::string nt4 = "System\\CurrentControlSet\\Services\\WLSKV52";
    const std::string guid1 = "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C01}";
    const std::string guid2 = "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C02}";
    // The 98 and 95 cases keep driver numbers as REG_SZ text where xp and nt4 use REG_DWORD;
    // Read's text form makes both compare as "7".
    const InstallCase cases[] = {
        {"xp", 2, 5, 1,
         {{xpEnum + "PCMCIA\\" + kPcCard + "\\1", "Driver", win::REG_SZ, kNetClass + "\\0007"},
          {xpClass + "0007", "NetCfgInstanceId", win::REG_SZ, guid1},
          {xpClass + "0007", "VendorDescription", win::REG_SZ, "Skyvane Air Wireless LAN Adapter"},
          {xpClass + "0007", "DriverMajor", win::REG_DWORD, "7"},
          {xpClass + "0007", "DriverMinor", win::REG_DWORD, "44"},
          {xpClass + "0007", "DriverVariant", win::REG_DWORD, "48"}},
         {guid1}},
        {"2000", 2, 5, 0,
         {{xpEnum + "PCMCIA\\" + kPcCard + "\\1", "Driver", win::REG_SZ, kNetClass + "\\0007"}},
         {guid1}},
        {"xp-usb", 2, 5, 1,
         {{xpEnum + "USB\\VID_1A2B&PID_3C4D\\5&1F2E3D4C&0&2", "Driver", win::REG_SZ, kNetClass + "\\0007"}},
         {guid1}},
        {"xp-pci", 2, 5, 1,
         {{xpEnum + "PCI\\VEN_1A2B&DEV_3C4D&SUBSYS_00011A2B&REV_01\\4&2B8C5D1&0&10F0", "Driver", win::REG_SZ,
           kNetClass + "\\0007"}},
         {guid1}},
        {"xp-two", 2, 5, 1,
         {{xpEnum + "PCMCIA\\" + kPcCard + "\\2", "Driver", win::REG_SZ, kNetClass + "\\0008"},
          {xpClass + "0008", "NetCfgInstanceId", win::REG_SZ, guid2}},
         {guid1, guid2}},
        {"98", 1, 4, 10,
         {{"Enum\\PCMCIA\\" + kPcCard + "\\0", "Driver", win::REG_SZ, "Net\\0000"},
          {"System\\CurrentControlSet\\Services\\Class\\Net\\0000", "VendorDescription", win::REG_SZ,
           "Skyvane Air Wireless LAN Adapter"},
          {"System\\CurrentControlSet\\Services\\Class\\Net\\0000", "DriverMajor", win::REG_SZ, "7"},
          {"System\\CurrentControlSet\\Services\\Class\\Net\\0000", "DriverMinor", win::REG_SZ, "44"}},
         {"WUSKV48.VXD"}},
        {"95", 1, 4, 0,
         {{"Enum\\PCMCIA\\" + kPcCard + "\\0", "Driver", win::REG_SZ, "Net\\0000"},
          {"System\\CurrentControlSet\\Services\\Class\\Net\\0000", "DriverVariant", win::REG_SZ, "41"}},
         {"WUSKV41.VXD"}},
        {"nt4", 2, 4, 0,
         {{nt4 + "1\\Parameters", "VendorDescription", win::REG_SZ, "Skyvane Air Wireless LAN Adapter"},
          {nt4 + "1\\Parameters", "BusType", win::REG_DWORD, "8"},
          {nt4 + "1\\Parameters", "DriverMajor", win::REG_DWORD, "7"}},
         {"WLSKV521"}},
        {"nt4-two", 2, 4, 0,
         {{nt4 + "1\\Parameters", "VendorDescription", win::REG_SZ, "Skyvane Air Wireless LAN Adapter"},
          {nt4 + "3\\Parameters", "VendorDescription", win::REG_SZ, "Skyvane Air Wireless LAN Adapter"}},
         {"WLSKV521", "WLSKV523"}},
    };
    for (const InstallCase& k : cases) {
        SCOPED_TRACE(k.scenario);
        // A fresh TempMachine exists before Start in every case, so each install begins from an
        // empty machine and is discarded when the case ends.
        testsupport::TempMachine machine;
        std::string error;
        // Starting the simulator in process installs the scenario and sets the reported OS version
        // and computer name, which the checks below read back.
        auto host = sim::InProcessSim::Start(k.scenario, &error);
        ASSERT_NE(host, nullptr) << error;
        win::OSVERSIONINFO v{};
        v.dwOSVersionInfoSize = sizeof v;
        ASSERT_TRUE(win::GetVersionEx(&v));
        EXPECT_EQ(v.dwPlatformId, k.platform);
        EXPECT_EQ(v.dwMajorVersion, k.major);
        EXPECT_EQ(v.dwMinorVersion, k.minor);
        for (const Expect& e : k.values) {
            SCOPED_TRACE(e.key + " " + e.name);
            auto got = Read(e.key, e.name);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->type, e.type);
            EXPECT_EQ(got->data, e.data);
        }
        char name[32];
        win::DWORD size = sizeof name;
        ASSERT_TRUE(win::GetComputerName(name, &size));
        EXPECT_STREQ(name, "SKYVANE-PC");
        for (const std::string& d : k.devices) {
            SCOPED_TRACE(d);
            // rfind with position 0 tests for the WLSKV52 prefix, so both WLSKV521 and WLSKV523
            // count as NT 4 devices.
            const bool nt4Device = d.rfind("WLSKV52", 0) == 0;
            char target[260];
            if (nt4Device) {
                // The NT 4 driver defines no DOS name; its clients do.
                EXPECT_EQ(win::QueryDosDevice(d.c_str(), target, sizeof target), 0u);
                // Maps the DOS name onto \Device\<name> so the client below can open it.
                ASSERT_TRUE(win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, d.c_str(), ("\\Device\\" + d).c_str()));
            }
            {
                simtest::Client c(d);
                ASSERT_TRUE(c.open()) << c.lastError();
                simtest::Block b = c.Connect();
                EXPECT_EQ(b.result(), 0);
                // A successful connect hands out a nonzero context.
                EXPECT_NE(b.context(), 0u);
                simtest::Block range = c.Get(sim::kRecDriverRange, 6);
                ASSERT_EQ(range.result(), 0);
                // Expected range word 2 by reported version: 95 reports platform 1 minor 0 and
                // gets 41; 98 has minor 10 and falls through to 48; nt4 is major 4 on platform 2
                // and gets 52; xp and 2000 report major 5 and get 48.
                EXPECT_EQ(range.word(2), v.dwPlatformId == 1 && v.dwMinorVersion < 10 ? 41
                                         : v.dwMajorVersion == 4 && k.platform == 2 ? 52 : 48);
            }
            if (nt4Device) {
                // Removes the DOS name defined above once the client has closed at the end of the
                // inner block.
                win::DefineDosDevice(win::DDD_RAW_TARGET_PATH | win::DDD_REMOVE_DEFINITION, d.c_str(), nullptr);
            }
        }
    }
}

TEST(SimInstall, MissingValuesAreLeftOut) {
    testsupport::TempMachine machine;
    auto s = *sim::LoadScenario("xp", nullptr);
    // The lowercase entry still removes NetCfgInstanceId, so names are matched without regard to
    // case; DriverDesc, not listed, is still written.
    s.adapters[0].missingValues = {"VendorDescription", "netcfginstanceid"};
    std::string error;
    auto host = sim::InProcessSim::Start(s, &error);
    ASSERT_NE(host, nullptr) << error;
    const std::string cls = "System\\CurrentControlSet\\Control\\Class\\" + kNetClass + "\\0007";
    EXPECT_FALSE(Read(cls, "VendorDescription"));
    EXPECT_FALSE(Read(cls, "NetCfgInstanceId"));
    EXPECT_TRUE(Read(cls, "DriverDesc"));
}

TEST(SimInstall, NinetyEightWithOnlyTheFiftyOneFile) {
    testsupport::TempMachine machine;
    auto s = *sim::LoadScenario("98", nullptr);
    // Served names follow the adapter's vxdFiles: with only the 51 file listed, WUSKV48.VXD is no
    // longer served and WUSKV51.VXD is.
    s.adapters[0].vxdFiles = {"WUSKV51.VXD"};
    std::string error;
    auto host = sim::InProcessSim::Start(s, &error);
    ASSERT_NE(host, nullptr) << error;
    EXPECT_FALSE(simtest::Client("WUSKV48.VXD").open());
    simtest::Client c("WUSKV51.VXD");
    ASSERT_TRUE(c.open());
    EXPECT_EQ(c.Connect().result(), 0);
}

}  // namespace
