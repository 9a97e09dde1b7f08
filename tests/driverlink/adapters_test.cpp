// Adapter discovery on registries written by hand: identifier classes,
// instance walks, description fallbacks, the NT 4 service instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "support/temp_machine.h"

namespace {

using win::HKEY_LOCAL_MACHINE;

// Registry roots under HKEY_LOCAL_MACHINE: the NT enum tree, the NT and 9x class trees, and the
// services tree.
const std::string kNtEnum = "System\\CurrentControlSet\\Enum\\";
const std::string kNtClass = "System\\CurrentControlSet\\Control\\Class\\";
const std::string k9xClass = "System\\CurrentControlSet\\Services\\Class\\";
const std::string kServices = "System\\CurrentControlSet\\Services\\";
const char* const kPcCard = "Skyvane-Skyvane_Air_SV-410_Wireless_PC_Card-39FC";

// One callback from EnumAdapters. The defaulted == lets whole result vectors be compared.
struct Found {
    std::string settingsKey, description;
    int bus;
    bool operator==(const Found&) const = default;
};

class AdaptersTest : public ::testing::Test {
protected:
    // The NT CurrentVersion value is written and then GetOSType is called, so OS detection runs
    // against the new value before the code under test does.
    void UseVersion(const char* version) {
        const char* ntKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        ASSERT_TRUE(RegistryWriteString(HKEY_LOCAL_MACHINE, ntKey, "CurrentVersion", version));
        GetOSType(nullptr);
    }
    // Deleting the NT key makes detection use the Windows VersionNumber value; "4.10.1998" must
    // read as OS_WIN98.
    void UseWindows98() {
        ASSERT_EQ(RegistryDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0);
        ASSERT_TRUE(RegistryWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                        "VersionNumber", "4.10.1998"));
        ASSERT_EQ(GetOSType(nullptr), OS_WIN98);
    }
    static void Set(const std::string& path, const char* name, const std::string& value) {
        ASSERT_TRUE(RegistryWriteString(HKEY_LOCAL_MACHINE, path.c_str(), name, value.c_str()));
    }
    // ids is taken by value, so the nullptr terminator that EnumAdapters expects is added to a
    // copy. The count EnumAdapters returns must equal the number of callbacks.
    static std::vector<Found> Enumerate(std::vector<const char*> ids, const char* vendor = kVendorCode) {
        ids.push_back(nullptr);
        std::vector<Found> found;
        const int count = EnumAdapters(
            [&](const char* key, const char* description, int bus) { found.push_back({key, description, bus}); },
            ids.data(), vendor);
        EXPECT_EQ(count, static_cast<int>(found.size()));
        return found;
    }

    testsupport::TempMachine machine_;
};

// The key is written with upper-case VID/PID and looked up in lower case. It is still found, its
// Driver value is appended to the NT class root, DeviceDesc becomes the description, and the bus
// is BUS_USB.
TEST_F(AdaptersTest, UsbIdentifierIsClassedWithoutRegardToCase) {
    UseVersion("5.1");
    Set(kNtEnum + "USB\\VID_1234&PID_5678\\6&1A&0&1", "Driver", "{net}\\0003");
    Set(kNtEnum + "USB\\VID_1234&PID_5678\\6&1A&0&1", "DeviceDesc", "USB stick");
    EXPECT_EQ(FindDriverKey("vid_1234&pid_5678"), 1);
    EXPECT_EQ(DriverKeyPath(), kNtClass + "{net}\\0003");
    EXPECT_EQ(Enumerate({"vid_1234&pid_5678"}), (std::vector<Found>{{kNtClass + "{net}\\0003", "USB stick", BUS_USB}}));
    EXPECT_EQ(CountInstalledAdapters(std::vector<const char*>{"vid_1234&pid_5678", nullptr}.data()), 1);
}

// A PCI id matches any instance key it is a prefix of, so the short and the full id both find the
// key. A lower-case id or a different DEV finds nothing.
TEST_F(AdaptersTest, PciInstanceKeyIsFoundByItsPrefix) {
    UseVersion("5.1");
    Set(kNtEnum + "PCI\\VEN_1234&DEV_5678&SUBSYS_00000000&REV_01\\3&2F&0&48", "Driver", "{net}\\0004");
    struct Case {
        const char* id;
        int found;
    };
    for (const Case& c : {Case{"VEN_1234&DEV_5678", 1}, Case{"VEN_1234&DEV_5678&SUBSYS_00000000&REV_01", 1},
                          Case{"ven_1234&dev_5678", 0},  // classed PCI, but the prefix match keeps case
                          Case{"VEN_1234&DEV_9999", 0}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(FindDriverKey(c.id), c.found);
        const auto found = Enumerate({c.id});
        ASSERT_EQ(found.size(), static_cast<std::size_t>(c.found));
        if (c.found) {
            EXPECT_EQ(found[0], (Found{kNtClass + "{net}\\0004", "", BUS_PCI}));
        }
    }
    // PCI keys are not counted.
    EXPECT_EQ(CountInstalledAdapters(std::vector<const char*>{"VEN_1234&DEV_5678", nullptr}.data()), 0);
}

// FindDriverKey reads a single instance: "1" on NT-family systems and "0" on 98. Enumeration takes
// whichever instance exists, so each case yields one adapter.
TEST_F(AdaptersTest, PcCardDriverKeyComesFromTheFirstInstanceOfTheOsKind) {
    struct Case {
        bool nineX;
        const char* instance;
        int found;
    };
    for (const Case& c : {Case{false, "1", 1}, Case{false, "0", 0}, Case{true, "0", 1}, Case{true, "1", 0}}) {
        SCOPED_TRACE(std::string(c.nineX ? "98 " : "XP ") + c.instance);
        // Each case builds its own TempMachine inside the loop.
        testsupport::TempMachine machine;
        if (c.nineX) {
            UseWindows98();
        } else {
            UseVersion("5.1");
        }
        // On 98 the enum tree is the top-level Enum key and class paths go under Services\Class.
        const std::string enumRoot = c.nineX ? "Enum\\" : kNtEnum;
        Set(enumRoot + "PCMCIA\\" + kPcCard + "\\" + c.instance, "Driver", "Net\\0002");
        EXPECT_EQ(FindDriverKey(kPcCard), c.found);
        if (c.found) {
            EXPECT_EQ(DriverKeyPath(), (c.nineX ? k9xClass : kNtClass) + "Net\\0002");
        }
        EXPECT_EQ(Enumerate({kPcCard}).size(), 1u) << "the enumeration takes every instance";
    }
}

// The description comes from FriendlyName, else DeviceDesc, else DriverDesc in the class key, else
// it is empty (instances 2 to 5). Instance 1 has no Driver value and instance 6 has an overlong
// one, so neither is reported.
TEST_F(AdaptersTest, InstancesWithoutDriverAreSkippedAndDescriptionsFallBack) {
    UseVersion("5.0");
    const std::string card = kNtEnum + "PCMCIA\\" + kPcCard + "\\";
    Set(card + "1", "DeviceDesc", "no driver value");
    Set(card + "2", "Driver", "{net}\\0010");
    Set(card + "2", "FriendlyName", "Friendly");
    Set(card + "2", "DeviceDesc", "Device");
    Set(card + "3", "Driver", "{net}\\0011");
    Set(card + "3", "DeviceDesc", "Device");
    Set(card + "4", "Driver", "{net}\\0012");
    Set(kNtClass + "{net}\\0012", "DriverDesc", "Driver");
    Set(card + "5", "Driver", "{net}\\0013");
    // A Driver value too long for a settings key names no usable key.
    Set(card + "6", "Driver", std::string(250, 'd'));

    EXPECT_EQ(Enumerate({kPcCard}), (std::vector<Found>{{kNtClass + "{net}\\0010", "Friendly", BUS_PCCARD},
                                                        {kNtClass + "{net}\\0011", "Device", BUS_PCCARD},
                                                        {kNtClass + "{net}\\0012", "Driver", BUS_PCCARD},
                                                        {kNtClass + "{net}\\0013", "", BUS_PCCARD}}));
    // The driver key path comes from instance "1" only, which has no Driver.
    EXPECT_EQ(FindDriverKey(kPcCard), 0);
    // The count takes all six instance keys, including the two that enumeration skips.
    EXPECT_EQ(CountInstalledAdapters(DeviceIdList), 6);
}

// Results follow the identifier order, then instance order within an id, and an id with nothing
// installed adds nothing. The count excludes the PCI adapter: one PC card plus two USB instances
// gives 3.
TEST_F(AdaptersTest, EnumerationFollowsTheIdentifierList) {
    UseVersion("5.1");
    Set(kNtEnum + "PCMCIA\\" + kPcCard + "\\1", "Driver", "{net}\\0001");
    Set(kNtEnum + "USB\\VID_0001&PID_0002\\a", "Driver", "{net}\\0002");
    Set(kNtEnum + "USB\\VID_0001&PID_0002\\b", "Driver", "{net}\\0003");
    Set(kNtEnum + "PCI\\VEN_0001&DEV_0002&REV_01\\c", "Driver", "{net}\\0004");
    const auto found = Enumerate({kPcCard, "VID_0001&PID_0002", "nothing-installed", "VEN_0001&DEV_0002"});
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].settingsKey, kNtClass + "{net}\\0001");
    EXPECT_EQ(found[1].settingsKey, kNtClass + "{net}\\0002");
    EXPECT_EQ(found[2].settingsKey, kNtClass + "{net}\\0003");
    EXPECT_EQ(found[3].settingsKey, kNtClass + "{net}\\0004");
    EXPECT_EQ((std::vector<int>{found[0].bus, found[1].bus, found[2].bus, found[3].bus}),
              (std::vector<int>{BUS_PCCARD, BUS_USB, BUS_USB, BUS_PCI}));
    EXPECT_EQ(CountInstalledAdapters(
                  std::vector<const char*>{kPcCard, "VID_0001&PID_0002", "VEN_0001&DEV_0002", nullptr}.data()),
              3);
    EXPECT_EQ(Enumerate({}).size(), 0u);
    // With a null callback and a null list, enumeration reports nothing.
    EXPECT_EQ(EnumAdapters(nullptr, nullptr, kVendorCode), 0);
}

// On NT 4 adapters are services named WLSKV52 plus a digit. A scan that finds nothing leaves
// DriverKeyPath at digit 9. FindDriverKey picks digit 1 without checking it. AdapterInstalled
// stops at the first service with a VendorDescription, which is 523.
TEST_F(AdaptersTest, Nt4ServiceInstances) {
    UseVersion("4.0");
    ASSERT_EQ(GetOSType(nullptr), OS_WINNT);
    EXPECT_EQ(AdapterInstalled(kPcCard), 0);
    EXPECT_EQ(DriverKeyPath(), kServices + "WLSKV529\\Parameters") << "the last digit tried stays";

    Set(kServices + "WLSKV523\\Parameters", "VendorDescription", "Third");
    // BusType 5 is written as a DWORD here and as a string for 527; both are reported as BUS_PCI.
    ASSERT_TRUE(RegistryWriteDword(HKEY_LOCAL_MACHINE, (kServices + "WLSKV523\\Parameters").c_str(), "BusType", 5));
    Set(kServices + "WLSKV527\\Parameters", "VendorDescription", "Seventh");
    Set(kServices + "WLSKV527\\Parameters", "BusType", "5");
    Set(kServices + "WLSKV528\\Parameters", "BusType", "8");  // no VendorDescription: not an adapter
    Set(kServices + "wlskv52x", "Type", "1");
    Set(kServices + "WLSKV5", "Type", "1");

    EXPECT_EQ(FindDriverKey(kPcCard), 1);
    EXPECT_EQ(DriverKeyPath(), kServices + "WLSKV521\\Parameters");
    EXPECT_EQ(AdapterInstalled(kPcCard), 1);
    EXPECT_EQ(DriverKeyPath(), kServices + "WLSKV523\\Parameters");
    EXPECT_EQ(Enumerate({kPcCard}), (std::vector<Found>{{kServices + "WLSKV523\\Parameters", "Third", BUS_PCI},
                                                        {kServices + "WLSKV527\\Parameters", "Seventh", BUS_PCI}}));
    // Every service whose name starts with WLSKV52 counts.
    EXPECT_EQ(CountInstalledAdapters(DeviceIdList), 4);
    // A different vendor code matches none of the services.
    EXPECT_EQ(Enumerate({kPcCard}, "XYZ").size(), 0u);
}

// A Driver key alone is not enough: the class key also needs a VendorDescription. The first match
// sets DriverKeyPath, and a null list gives 0.
TEST_F(AdaptersTest, AnyAdapterInstalledStopsAtTheFirst) {
    UseVersion("5.1");
    const std::string key = kNtEnum + "USB\\VID_0001&PID_0002\\a";
    Set(key, "Driver", "{net}\\0002");
    const char* const ids[] = {kPcCard, "VID_0001&PID_0002", nullptr};
    EXPECT_EQ(AnyAdapterInstalled(ids), 0) << "no VendorDescription yet";
    Set(kNtClass + "{net}\\0002", "VendorDescription", "Skyvane");
    EXPECT_EQ(AnyAdapterInstalled(ids), 1);
    EXPECT_EQ(DriverKeyPath(), kNtClass + "{net}\\0002");
    EXPECT_EQ(AnyAdapterInstalled(nullptr), 0);
}

}  // namespace
