// The profile exports against the registry of a temporary machine: what the
// store holds after a sequence of calls, how outside values read back, the
// argument checks, and what reaches the simulated adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "frame.h"
#include "platform/registry.h"
#include "profile_fixture.h"
#include "wlapi.h"
#include "wlapi/store/key_encoding.h"
#include "wlapi/store/profile_store.h"

namespace profile_test {
namespace {

// Registry root under HKEY_LOCAL_MACHINE. It holds the directory values (ConfigNN with each
// profile's name, and Cur_conf) and one ConfigNN subkey per profile, as the DumpTree expectations
// below show.
const std::string kRoot = "Software\\Skyvane Air\\Driver";
// Key of profile 1. The read tests and the power management test write to it directly.
const std::string kConfig01 = kRoot + "\\Config01";

std::string ProfileKey(unsigned n) {
    char name[16];
    // %02u gives two digits for 1..99, so 5 becomes "\Config05". A number above 99 would give
    // three digits, as in the "Config100" value checked later.
    std::snprintf(name, sizeof name, "\\Config%02u", n);
    return kRoot + name;
}

/// The message of the last exit line ("NORMAL RETURN" or a failed test's text).
std::string LastMessage() {
    // The message is the text between "returned [" and "] (" in the last exit line; start + 10
    // skips the ten characters of "returned [". If either marker is missing, the whole line comes
    // back, so a failing comparison still shows what was returned.
    const std::string line = wlapi::ReturnString();
    const auto start = line.find("returned [");
    const auto end = line.find("] (");
    if (start == std::string::npos || end == std::string::npos) return line;
    return line.substr(start + 10, end - start - 10);
}

/// The adapter parameter key of the installed adapter, found as the store
/// finds it (for preparing values before WLInitializeProfiles).
std::string InstalledAdapterKey() {
    // GetOSType is called before the adapter lookup because the lookup is done the way the store
    // does it. The answer is an empty path when no adapter is installed.
    GetOSType(nullptr);
    return AnyAdapterInstalled(DeviceIdList) ? DriverKeyPath() : "";
}

// The in-memory record of the current profile. Tests read it, overwrite it or fill it with a
// pattern to see what an export changed.
wlstore::recVeloranInfo& Record() { return wlstore::LibraryProfiles().Record(); }

std::string Name(unsigned n) {
    // A 256-byte buffer passes the size check; 255 is refused, as NameSetJoinsTheEnumerationAtOnce
    // shows.
    char name[256];
    unsigned size = sizeof name;
    EXPECT_EQ(WLConfigNameGet(n, name, &size), WL_SUCCESS);
    return name;
}

unsigned CurrentNumber() {
    // 1234 is a sentinel, so an output the export never wrote shows up in a failed comparison.
    unsigned n = 1234;
    EXPECT_EQ(WLCurrentProfileNumberGet(&n), WL_SUCCESS);
    return n;
}

// Creates a profile named name and stores it; answers its number.
unsigned AddProfile(const std::string& name) {
    unsigned n = 0;
    // WLProfileIns makes the new profile current, so the name set and the store that follow apply
    // to it. The name size counts its NUL, and WLCurrentProfileSet writes the profile and the
    // directory to the registry.
    EXPECT_EQ(WLProfileIns(&n), WL_SUCCESS);
    EXPECT_EQ(WLCurrentProfileNameSet(name.c_str(), static_cast<unsigned>(name.size() + 1)),
              WL_SUCCESS);
    EXPECT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    return n;
}

// The values that differ between the stored-profile expectations, in initializer order {name,
// ssid, channel, pm, ibss, portType}.
struct Fields {
    std::string name;
    std::string desiredSsid;
    unsigned channel, pm, ibss, portType;
};

// The lines DumpTree gives for the root after one stored profile 1.
std::vector<std::string> ExpectedRoot(bool numbersAsText, const Fields& f, const char* encryption,
                                      const std::string& directoryName) {
    // On the 9x family numbers are stored as REG_SZ text, on the NT family as REG_DWORD. Text
    // values such as ConfigName are REG_SZ on both.
    auto number = [&](const char* name, unsigned v) {
        return std::string("Config01|") + name + (numbersAsText ? "|REG_SZ|" : "|REG_DWORD|") +
               std::to_string(v);
    };
    auto text = [](const char* name, const std::string& v) {
        return std::string("Config01|") + name + "|REG_SZ|" + v;
    };
    // Lines that start with "|" are values of the root itself: the directory entry with the
    // profile's name and Cur_conf. Lines that start with "Config01|" are values inside the profile
    // subkey. Entries not taken from Fields are the fixed defaults of a new profile, e.g.
    // RTSThreshold 2347 and SystemScale 1.
    std::vector<std::string> lines = {
        "|Config01|REG_SZ|" + directoryName,
        "|Cur_conf|REG_DWORD|1",
        number("APMode", 0),
        text("ConfigName", f.name),
        number("CreateIBSS", f.ibss),
        text("DesiredSSID", f.desiredSsid),
        text("Encryption", encryption),
        number("MicroWaveRobustness", 0),
        text("NetworkAddress", ""),
        number("NetworkType", 0),
        number("OwnChannel", f.channel),
        text("OwnSSID", ""),
        number("PMEnabled", f.pm),
        number("PortType", f.portType),
        number("RTSThreshold", 2347),
        number("SystemScale", 1),
        number("TCPIPBehavior", 0),
    };
    // Sorted, because the comparison is with DumpTree's lines in sorted order rather than in the
    // order listed here.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Plain use of the shared fixture ProfileTest, which provides StartSim, SetWindows and the
// registry helpers.
class ProfileExports : public ProfileTest {};

// ------------------------------------------------------------ the store

TEST_F(ProfileExports, EmptyStoreNamesProfileOneDefaultAndWritesOnlyConfigType) {
    // StartSim installs a simulated adapter, so initialisation has an adapter key to write to.
    StartSim("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    // An empty store writes nothing under the root. Only the adapter key gets ConfigType 1 and
    // DriverEnable 1.
    EXPECT_TRUE(DumpTree(kRoot).empty());
    EXPECT_EQ(DumpValue(AdapterKey(), "ConfigType"), "|ConfigType|REG_DWORD|1");
    EXPECT_EQ(DumpValue(AdapterKey(), "DriverEnable"), "|DriverEnable|REG_DWORD|1");
    unsigned first = 0;
    EXPECT_EQ(WLFirstProfileHandleGet(&first), WL_SUCCESS);
    EXPECT_EQ(first, 1u);
    // Profile 1 exists as "Default" even though no key for it exists yet.
    EXPECT_EQ(Name(1), "Default");
    EXPECT_EQ(CurrentNumber(), 1u);
    EXPECT_TRUE(DumpTree(kRoot).empty()) << "reading names must not write";
}

TEST_F(ProfileExports, WithoutAdapterNothingIsWrittenAtInitialisation) {
    // Only the Windows type is set and no adapter is started, so there is no adapter key to write.
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    EXPECT_TRUE(DumpTree(kRoot).empty());
    EXPECT_EQ(Name(1), "Default");
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    // The stored ConfigName is empty while the directory entry says "Default". Channel 10 and port
    // type 1 are the defaults of an unset record.
    EXPECT_EQ(DumpTree(kRoot), ExpectedRoot(false, {"", "", 10, 0, 0, 1},
                                            wlstore::DefaultEncryptionText(), "Default"));
}

TEST_F(ProfileExports, UnknownWindowsRefusesToLoad) {
    SetWindows("none");
    // An unknown Windows type stops the load. The message names the failed OS check, and later
    // calls fail with their output zeroed, as first goes from 7 to 0.
    EXPECT_EQ(WLInitializeProfiles(), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(LastMessage(), "GetOSType (NULL) == OS_UNKNOWN");
    unsigned first = 7;
    EXPECT_EQ(WLFirstProfileHandleGet(&first), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(first, 0u);
}

TEST_F(ProfileExports, InitialisationSwitchesTheRadioBackOn) {
    StartSim("xp");
    const std::string adapter = InstalledAdapterKey();
    // Values are prepared before initialisation. DriverMinor is stored as text "44" and still
    // reads as the number 44, and DriverEnable 0 is overwritten with 1.
    PutDword(adapter, "DriverEnable", 0);
    PutDword(adapter, "DriverMajor", 7);
    PutText(adapter, "DriverMinor", "44");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    EXPECT_EQ(DumpValue(adapter, "DriverEnable"), "|DriverEnable|REG_DWORD|1");
    EXPECT_EQ(Record().DriverMajor, 7u);
    EXPECT_EQ(Record().DriverMinor, 44u);
}

// One Windows type passed to StartSim, and whether that type stores numbers as REG_SZ text.
struct StoredProfileCase {
    const char* windows;
    bool numbersAsText;
};

class StoredProfile : public ProfileTest,
                      public ::testing::WithParamInterface<StoredProfileCase> {};

TEST_P(StoredProfile, NumbersAreTextOn9xAndDwordsOnTheNtFamily) {
    StartSim(GetParam().windows);
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    // Size 7 counts the NUL of "Office", while size 4 for "corp" has none. Both forms are
    // accepted.
    ASSERT_EQ(WLCurrentProfileNameSet("Office", 7), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileDesiredSSIDSet("corp", 4), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileChannelSet(3), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfilePMEnabledSet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileCreateIBSSSet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfilePortTypeSet(3), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);

    EXPECT_EQ(DumpTree(kRoot), ExpectedRoot(GetParam().numbersAsText,
                                            {"Office", "corp", 3, 1, 1, 3},
                                            wlstore::DefaultEncryptionText(), "Office"));
    EXPECT_EQ(DumpValue(AdapterKey(), "ConfigType"), "|ConfigType|REG_DWORD|1");
    // The store writes ConfigType to the adapter key but not OwnName.
    EXPECT_EQ(DumpValue(AdapterKey(), "OwnName"), "<missing>");

    // A second process reads the same profile back.
    wlstore::LibraryProfiles().Reset();
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    EXPECT_EQ(Name(1), "Office");
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    EXPECT_STREQ(Record().szDesiredSSID, "corp");
    EXPECT_EQ(Record().OwnChannel, 3u);
    EXPECT_EQ(Record().PortType, 3u);
}

// The name generator turns each case into a test name such as "win95" or "winxp".
INSTANTIATE_TEST_SUITE_P(Windows, StoredProfile,
                         ::testing::Values(StoredProfileCase{"95", true},
                                           StoredProfileCase{"98", true},
                                           StoredProfileCase{"nt4", false},
                                           StoredProfileCase{"2000", false},
                                           StoredProfileCase{"xp", false}),
                         [](const auto& info) { return std::string("win") + info.param.windows; });

TEST_F(ProfileExports, DirectoryFollowsDeletesAtTheNextStore) {
    StartSim("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(AddProfile("Home"), 2u);
    ASSERT_EQ(AddProfile("Office"), 3u);
    // AddProfile stored profile 2, so its key exists before the delete.
    ASSERT_TRUE(KeyExists(ProfileKey(2)));

    // The delete removes the profile key at once. The Config02 directory entry only goes at the
    // next WLCurrentProfileSet, which rewrites the directory.
    ASSERT_EQ(WLProfileDel(2), WL_SUCCESS);
    EXPECT_FALSE(KeyExists(ProfileKey(2))) << "the profile key goes at once";
    EXPECT_EQ(DumpValue(kRoot, "Config02"), "|Config02|REG_SZ|Home")
        << "the directory waits for the next store";
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    EXPECT_EQ(DumpValue(kRoot, "Config01"), "|Config01|REG_SZ|Default");
    EXPECT_EQ(DumpValue(kRoot, "Config02"), "<missing>");
    EXPECT_EQ(DumpValue(kRoot, "Config03"), "|Config03|REG_SZ|Office");
    // Cur_conf is 3 because Office, added last, is still the current profile.
    EXPECT_EQ(DumpValue(kRoot, "Cur_conf"), "|Cur_conf|REG_DWORD|3");

    ASSERT_EQ(WLProfileDel(3), WL_SUCCESS);
    // No profile is numbered above 3, so the current profile moves back to the first one, 1.
    EXPECT_EQ(CurrentNumber(), 1u) << "no profile above 3: the first one";
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    std::vector<std::string> directory;
    for (const std::string& line : DumpTree(kRoot)) {
        // rfind(..., 0) == 0 is a starts-with test. It keeps only directory entries at the root,
        // which start with "|", and drops subkey lines, which start with "Config01|".
        if (line.rfind("|Config", 0) == 0) directory.push_back(line);
    }
    EXPECT_EQ(directory, std::vector<std::string>{"|Config01|REG_SZ|Default"});
    EXPECT_EQ(DumpValue(kRoot, "Cur_conf"), "|Cur_conf|REG_DWORD|1");
    EXPECT_EQ(DumpValue(AdapterKey(), "ConfigType"), "|ConfigType|REG_DWORD|1");
}

TEST_F(ProfileExports, DeleteRemovesSubkeysAndLeavesAnEmptyNameWhereTheKeyStays) {
    SetWindows("xp");
    PutText(ProfileKey(5), "ConfigName", "Lab");
    // Nested subkeys under profile 5 check that a delete removes the whole tree, not only the
    // ConfigName value.
    PutText(ProfileKey(5) + "\\Extra\\Deeper", "x", "y");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(Name(5), "Lab");
    ASSERT_EQ(WLProfileDel(5), WL_SUCCESS);
    EXPECT_FALSE(KeyExists(ProfileKey(5)));

    // A subkey that cannot be removed keeps the key; the empty name still
    // deletes the profile.
    PutText(ProfileKey(6), "ConfigName", "Locked");
    PutText(ProfileKey(6) + "\\Sub", "x", "y");
    // Denying writes on Sub makes it impossible to remove. WLProfileDel still succeeds; it leaves
    // the key and writes ConfigName as empty text.
    ASSERT_EQ(platform::DenyRegistryWrites(ProfileKey(6) + "\\Sub", true), win::ERROR_SUCCESS);
    wlstore::LibraryProfiles().Reset();
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(Name(6), "Locked");
    ASSERT_EQ(WLProfileDel(6), WL_SUCCESS);
    // The lock is lifted before the dump and the reload, so only the delete ran under it.
    platform::DenyRegistryWrites(ProfileKey(6) + "\\Sub", false);
    EXPECT_EQ(DumpValue(ProfileKey(6), "ConfigName"), "|ConfigName|REG_SZ|");
    wlstore::LibraryProfiles().Reset();
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    // After a reload, the empty ConfigName keeps profile 6 out of the named profiles, as a missing
    // key would.
    EXPECT_EQ(Name(6), "") << "the empty name keeps the profile deleted";
}

TEST_F(ProfileExports, ConfigTypeChoosesTheCurrentProfile) {
    struct Case {
        const char* what;
        bool present;
        // The ConfigType value put under the adapter key before initialisation; present says
        // whether it is written at all.
        std::uint32_t configType;
        unsigned current;
    } const cases[] = {
        {"4", true, 4, 4},       {"99", true, 99, 99}, {"100", true, 100, 1},
        {"150", true, 150, 1},   {"missing", false, 0, 0},
    };
    StartSim("xp");
    const std::string adapter = InstalledAdapterKey();
    for (unsigned n : {2u, 4u}) PutText(ProfileKey(n), "ConfigName", "P" + std::to_string(n));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is deleted first so the "missing" case really lacks it. Reset before each load
        // makes initialisation read ConfigType again.
        RegistryDeleteValue(win::HKEY_LOCAL_MACHINE, adapter.c_str(), "ConfigType");
        if (c.present) PutDword(adapter, "ConfigType", c.configType);
        wlstore::LibraryProfiles().Reset();
        ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
        EXPECT_EQ(CurrentNumber(), c.current);
    }
}

TEST_F(ProfileExports, NinetyNineProfilesFillTheStore) {
    SetWindows("2000");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    // Numbers are handed out in order 2..99. These names are set without a NUL in their size.
    for (unsigned n = 2; n <= 99; ++n) {
        unsigned got = 0;
        ASSERT_EQ(WLProfileIns(&got), WL_SUCCESS);
        ASSERT_EQ(got, n);
        const std::string name = "P" + std::to_string(n);
        ASSERT_EQ(WLCurrentProfileNameSet(name.c_str(), static_cast<unsigned>(name.size())),
                  WL_SUCCESS);
    }
    ASSERT_EQ(WLCurrentProfileGet(42), WL_SUCCESS);
    unsigned got = 1234;
    // With 99 profiles the store is full. The insert is refused with WL_DATA_NOT_WRITEABLE, zeroes
    // its output and leaves profile 42 current.
    EXPECT_EQ(WLProfileIns(&got), WL_DATA_NOT_WRITEABLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CurrentNumber(), 42u);

    // A single store writes the directory entry of every named profile. No Config100 appears.
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    EXPECT_EQ(DumpValue(kRoot, "Config99"), "|Config99|REG_SZ|P99");
    EXPECT_EQ(DumpValue(kRoot, "Config42"), "|Config42|REG_SZ|P42");
    EXPECT_EQ(DumpValue(kRoot, "Config100"), "<missing>");

    got = 1234;
    // Past the last number there is no next profile, and the output is zeroed. From 98 the next is
    // 99.
    EXPECT_EQ(WLNextProfileHandleGet(99, &got), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(WLNextProfileHandleGet(98, &got), WL_SUCCESS);
    EXPECT_EQ(got, 99u);
}

TEST_F(ProfileExports, HandlesEnumerateNamedProfilesOnly) {
    SetWindows("xp");
    for (unsigned n : {3u, 7u, 50u}) PutText(ProfileKey(n), "ConfigName", "P" + std::to_string(n));
    // A key whose ConfigName is empty counts as no profile, like the numbers that have no key at
    // all.
    PutText(ProfileKey(9), "ConfigName", "");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    std::vector<unsigned> seen;
    unsigned h = 0;
    // The loop ends on the first failing call. That call zeroed h, which is why h is 0 afterwards.
    for (int rc = WLFirstProfileHandleGet(&h); rc == WL_SUCCESS; rc = WLNextProfileHandleGet(h, &h)) {
        seen.push_back(h);
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{3, 7, 50}));
    EXPECT_EQ(h, 0u);

    struct Refused {
        unsigned cur;
    } const refused[] = {{0}, {100}, {0xFFFFFFFF}};
    for (const Refused& r : refused) {
        unsigned val = 77;
        EXPECT_EQ(WLNextProfileHandleGet(r.cur, &val), WL_INVALID_PARAMETER) << r.cur;
        EXPECT_EQ(LastMessage(), "!ValidHandle (Cur)");
        // A refused handle leaves the output untouched, unlike the end of the enumeration, which
        // zeroes it.
        EXPECT_EQ(val, 77u);
        EXPECT_EQ(WLProfileDel(r.cur), WL_INVALID_PARAMETER);
        EXPECT_EQ(WLCurrentProfileGet(r.cur), WL_INVALID_PARAMETER);
        char name[256];
        unsigned size = sizeof name;
        EXPECT_EQ(WLConfigNameGet(r.cur, name, &size), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "!ValidHandle (Cur)");
    }
    // Each pointer-taking export refuses null with WL_INVALID_PARAMETER. The message check shows
    // the null test for WLNextProfileHandleGet.
    EXPECT_EQ(WLNextProfileHandleGet(3, nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
    EXPECT_EQ(WLFirstProfileHandleGet(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(WLProfileIns(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(WLCurrentProfileNumberGet(nullptr), WL_INVALID_PARAMETER);
}

TEST_F(ProfileExports, DeletingTheCurrentProfileMovesToItsSuccessor) {
    struct Case {
        const char* what;
        std::vector<unsigned> named;
        unsigned current, deleted, after;
    } const cases[] = {
        {"last: back to the first", {3, 7}, 7, 7, 3},
        {"first: on to the next", {3, 7}, 3, 3, 7},
        {"not current: stays", {3, 7}, 3, 7, 3},
        {"only profile: stays on it", {3}, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wlstore::LibraryProfiles().Reset();
        SetWindows("xp");
        // The root tree is removed so each case starts with only its own named profiles.
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kRoot.c_str());
        for (unsigned n : c.named) PutText(ProfileKey(n), "ConfigName", "P" + std::to_string(n));
        ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
        ASSERT_EQ(WLCurrentProfileGet(c.current), WL_SUCCESS);
        ASSERT_EQ(WLProfileDel(c.deleted), WL_SUCCESS);
        EXPECT_EQ(CurrentNumber(), c.after);
        // The deleted number no longer has a name.
        EXPECT_EQ(Name(c.deleted), "");
    }
}

TEST_F(ProfileExports, ProfileWithoutNameLeavesTheCurrentProfileLoaded) {
    SetWindows("xp");
    PutText(ProfileKey(2), "ConfigName", "Two");
    PutDword(ProfileKey(2), "OwnChannel", 5);
    // Profile 4 has a key with values but no name.
    PutDword(ProfileKey(4), "OwnChannel", 9);
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(2), WL_SUCCESS);
    // A marker value that profile 2's stored channel 5 must replace.
    Record().OwnChannel = 1;
    // Asking for an unnamed profile still answers success, but profile 2 stays current and its
    // record is read again from the registry.
    EXPECT_EQ(WLCurrentProfileGet(4), WL_SUCCESS);
    EXPECT_EQ(CurrentNumber(), 2u);
    EXPECT_EQ(Record().OwnChannel, 5u) << "profile 2 is read again";
}

// ------------------------------------------------ values from outside

struct ReadCase {
    const char* what;
    const char* name;
    win::DWORD type;
    std::string bytes;
    // Member pointer to the numeric field the case checks, or nullptr when the case checks a text
    // field instead.
    std::uint32_t wlstore::recVeloranInfo::*number;
    std::uint32_t expectNumber;
    // Member pointer to the text field checked when number is nullptr.
    wlstore::TextField wlstore::recVeloranInfo::*text;
    std::string expectText;
};

// The four bytes of v in host order, as REG_DWORD data.
std::string Dword(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Registry string data carries its NUL, so Sz appends one.
std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }

TEST_F(ProfileExports, StoredValuesOfAnyShapeReadAsTheFormatSays) {
    using R = wlstore::recVeloranInfo;
    // Out-of-range numbers fall back to defaults: RTSThreshold 2347, OwnChannel 10, PortType 1,
    // and 0 for PMEnabled and NetworkType. Text is parsed after leading blanks and up to the first
    // non-digit; 31 characters are read, while 32, negative or overflowing text gives the default.
    // REG_BINARY and REG_EXPAND_SZ are read as little-endian bytes: "\x06\x00" gives 6, and '5'
    // with its NUL gives 0x35 = 53, outside the channel range, so 10 stays. Texts of 256
    // characters or more read as empty, and an empty or over-long Encryption gives the default
    // text.
    const ReadCase cases[] = {
        {"RTSThreshold 0 is out of range", "RTSThreshold", win::REG_DWORD, Dword(0), &R::RTSThreshold, 2347, nullptr, ""},
        {"RTSThreshold 2347", "RTSThreshold", win::REG_DWORD, Dword(2347), &R::RTSThreshold, 2347, nullptr, ""},
        {"RTSThreshold 1", "RTSThreshold", win::REG_SZ, Sz("1"), &R::RTSThreshold, 1, nullptr, ""},
        {"OwnChannel 15", "OwnChannel", win::REG_DWORD, Dword(15), &R::OwnChannel, 10, nullptr, ""},
        {"OwnChannel 0", "OwnChannel", win::REG_DWORD, Dword(0), &R::OwnChannel, 0, nullptr, ""},
        {"OwnChannel text 11", "OwnChannel", win::REG_SZ, Sz("11"), &R::OwnChannel, 11, nullptr, ""},
        {"OwnChannel text with blanks and tail", "OwnChannel", win::REG_SZ, Sz("  7abc"), &R::OwnChannel, 7, nullptr, ""},
        {"OwnChannel text without NUL", "OwnChannel", win::REG_SZ, "12", &R::OwnChannel, 12, nullptr, ""},
        {"OwnChannel text of 31 digits", "OwnChannel", win::REG_SZ, Sz(std::string(29, '0') + "13"), &R::OwnChannel, 13, nullptr, ""},
        {"OwnChannel text of 32 digits", "OwnChannel", win::REG_SZ, Sz(std::string(30, '0') + "13"), &R::OwnChannel, 10, nullptr, ""},
        {"OwnChannel negative text", "OwnChannel", win::REG_SZ, Sz("-3"), &R::OwnChannel, 10, nullptr, ""},
        {"OwnChannel huge text", "OwnChannel", win::REG_SZ, Sz("99999999999999999999"), &R::OwnChannel, 10, nullptr, ""},
        {"OwnChannel expandable text is bytes", "OwnChannel", win::REG_EXPAND_SZ, Sz("5"), &R::OwnChannel, 10, nullptr, ""},
        {"OwnChannel two binary bytes", "OwnChannel", win::REG_BINARY, std::string("\x06\x00", 2), &R::OwnChannel, 6, nullptr, ""},
        {"OwnChannel empty binary", "OwnChannel", win::REG_BINARY, "", &R::OwnChannel, 0, nullptr, ""},
        {"OwnChannel 40 binary bytes", "OwnChannel", win::REG_BINARY, std::string(40, '\x01'), &R::OwnChannel, 10, nullptr, ""},
        {"PMEnabled 2", "PMEnabled", win::REG_DWORD, Dword(2), &R::PMEnabled, 0, nullptr, ""},
        {"PortType 0", "PortType", win::REG_DWORD, Dword(0), &R::PortType, 1, nullptr, ""},
        {"SystemScale 3", "SystemScale", win::REG_SZ, Sz("3"), &R::SystemScale, 3, nullptr, ""},
        {"NetworkType 10", "NetworkType", win::REG_DWORD, Dword(10), &R::NetworkType, 0, nullptr, ""},
        {"APMode 5", "APMode", win::REG_DWORD, Dword(5), &R::APMode, 5, nullptr, ""},
        {"DesiredSSID 255 characters", "DesiredSSID", win::REG_SZ, Sz(std::string(255, 'a')), nullptr, 0, &R::szDesiredSSID, std::string(255, 'a')},
        {"DesiredSSID 256 characters", "DesiredSSID", win::REG_SZ, Sz(std::string(256, 'a')), nullptr, 0, &R::szDesiredSSID, ""},
        {"DesiredSSID 256 bytes without NUL", "DesiredSSID", win::REG_BINARY, std::string(256, 'b'), nullptr, 0, &R::szDesiredSSID, ""},
        {"DesiredSSID 255 bytes without NUL", "DesiredSSID", win::REG_SZ, std::string(255, 'c'), nullptr, 0, &R::szDesiredSSID, std::string(255, 'c')},
        {"DesiredSSID 5000 bytes", "DesiredSSID", win::REG_SZ, Sz(std::string(5000, 'd')), nullptr, 0, &R::szDesiredSSID, ""},
        {"DesiredSSID as a dword", "DesiredSSID", win::REG_DWORD, std::string("ab\0\0", 4), nullptr, 0, &R::szDesiredSSID, "ab"},
        {"Encryption empty", "Encryption", win::REG_SZ, Sz(""), nullptr, 0, &R::szEncryption, wlstore::DefaultEncryptionText()},
        {"Encryption too long", "Encryption", win::REG_SZ, Sz(std::string(300, 'e')), nullptr, 0, &R::szEncryption, wlstore::DefaultEncryptionText()},
        {"Encryption other text", "Encryption", win::REG_SZ, Sz("abc"), nullptr, 0, &R::szEncryption, "abc"},
        {"NetworkAddress", "NetworkAddress", win::REG_SZ, Sz("00601D123456"), nullptr, 0, &R::NetworkAddress, "00601D123456"},
    };
    SetWindows("xp");
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile key is rebuilt for each case, so only ConfigName and the one value under
        // test exist.
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kConfig01.c_str());
        PutText(kConfig01, "ConfigName", "One");
        PutRaw(kConfig01, c.name, c.type, c.bytes);
        wlstore::LibraryProfiles().Reset();
        ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
        // Filling the record with 0x5a makes any field the read failed to set differ from its
        // expected default.
        std::memset(&Record(), 0x5a, sizeof(wlstore::recVeloranInfo));
        ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
        if (c.number != nullptr) {
            EXPECT_EQ(Record().*c.number, c.expectNumber);
        } else {
            const wlstore::TextField& field = Record().*c.text;
            // memchr checks for a terminator inside the field before std::string reads it, so a
            // missing NUL fails here instead of reading past the field.
            ASSERT_NE(std::memchr(field, 0, sizeof field), nullptr) << "field not terminated";
            EXPECT_EQ(std::string(field), c.expectText);
        }
        // The rest of the profile is missing and takes the defaults.
        if (std::strcmp(c.name, "SystemScale") != 0) {
            EXPECT_EQ(Record().SystemScale, 1u);
        }
        if (std::strcmp(c.name, "Encryption") != 0) {
            EXPECT_STREQ(Record().szEncryption, wlstore::DefaultEncryptionText());
        }
        EXPECT_STREQ(Record().szConfigName, "One");
    }
}

TEST_F(ProfileExports, PowerManagementTwoIsAcceptedButStoredRangeReadsItAsZero) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    // The setter accepts 2, and the record and the stored DWORD both hold 2.
    ASSERT_EQ(WLCurrentProfilePMEnabledSet(2), WL_SUCCESS);
    unsigned pm = 0;
    ASSERT_EQ(WLCurrentProfilePMEnabledGet(&pm), WL_SUCCESS);
    EXPECT_EQ(pm, 2u);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    EXPECT_EQ(DumpValue(kConfig01, "PMEnabled"), "|PMEnabled|REG_DWORD|2");
    // Reading the stored profile back applies the narrower stored range, so 2 comes back as 0, as
    // in the PMEnabled case of the read table.
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfilePMEnabledGet(&pm), WL_SUCCESS);
    EXPECT_EQ(pm, 0u);
}

// ------------------------------------------------ field accessors

struct TextAccessor {
    const char* what;
    int (*get)(char*, unsigned int*);
    int (*set)(const char*, unsigned int);
    // Member pointer to the record field that this get and set pair reads and writes.
    wlstore::TextField wlstore::recVeloranInfo::*field;
    // The exact messages LastMessage must give when get is refused for a small size and when set
    // is refused for a large one.
    const char* getFailure;
    const char* setFailure;
};

// All five text fields share the same 256-byte checks, so one loop covers each.
const TextAccessor kTextAccessors[] = {
    {"name", WLCurrentProfileNameGet, WLCurrentProfileNameSet, &wlstore::recVeloranInfo::szConfigName,
     "*Size < sizeof (recVeloranInfo.szConfigName)", "Size > sizeof (recVeloranInfo.szConfigName)"},
    {"own name", WLCurrentProfileOwnNameGet, WLCurrentProfileOwnNameSet, &wlstore::recVeloranInfo::szOwnName,
     "*Size < sizeof (recVeloranInfo.szOwnName)", "Size > sizeof (recVeloranInfo.szOwnName)"},
    {"ssid", WLCurrentProfileSSIDGet, WLCurrentProfileSSIDSet, &wlstore::recVeloranInfo::szOwnSSID,
     "*Size < sizeof (recVeloranInfo.szOwnSSID)", "Size > sizeof (recVeloranInfo.szOwnSSID)"},
    {"desired ssid", WLCurrentProfileDesiredSSIDGet, WLCurrentProfileDesiredSSIDSet,
     &wlstore::recVeloranInfo::szDesiredSSID, "*Size < sizeof (recVeloranInfo.szDesiredSSID)",
     "Size > sizeof (recVeloranInfo.szDesiredSSID)"},
    {"encrypted", WLCurrentProfileEncryptedGet, WLCurrentProfileEncryptedSet,
     &wlstore::recVeloranInfo::szEncryption, "*Size < sizeof (recVeloranInfo.szEncryption)",
     "Size > sizeof (recVeloranInfo.szEncryption)"},
};

TEST_F(ProfileExports, TextAccessorsCopyWholeFieldsAndCheckSizes) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    for (const TextAccessor& a : kTextAccessors) {
        SCOPED_TRACE(a.what);
        // Only the first 5 bytes are copied, so the field holds "hello".
        ASSERT_EQ(a.set("hello world", 5), WL_SUCCESS);
        EXPECT_STREQ(Record().*a.field, "hello");

        // Get with room for 1000: exactly 256 bytes written, *Size = 256.
        std::vector<char> buffer(1000, '\xbd');
        unsigned size = 1000;
        // The get copies the whole 256-byte field, terminator and zero padding included, reports
        // 256 through size, and leaves the rest of the buffer alone.
        ASSERT_EQ(a.get(buffer.data(), &size), WL_SUCCESS);
        EXPECT_EQ(size, 256u);
        EXPECT_STREQ(buffer.data(), "hello");
        EXPECT_EQ(buffer[5], '\0');
        EXPECT_EQ(buffer[255], '\0');
        EXPECT_TRUE(std::all_of(buffer.begin() + 256, buffer.end(), [](char c) { return c == '\xbd'; }));

        // Get with 255: refused, buffer and size untouched.
        std::fill(buffer.begin(), buffer.end(), '\xbd');
        size = 255;
        // Room for 255 is refused before anything is copied, so the buffer and *Size keep their
        // values.
        EXPECT_EQ(a.get(buffer.data(), &size), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), a.getFailure);
        EXPECT_EQ(size, 255u);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\xbd'; }));
        EXPECT_EQ(a.get(nullptr, &size), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
        EXPECT_EQ(a.get(buffer.data(), nullptr), WL_INVALID_PARAMETER);

        // Set refuses 257 bytes and null, leaving the field as it was.
        const std::string big(300, 'x');
        // 257 bytes exceed the field. The field keeps "hello", as the null refusal below does too.
        EXPECT_EQ(a.set(big.c_str(), 257), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), a.setFailure);
        EXPECT_EQ(a.set(nullptr, 3), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
        EXPECT_STREQ(Record().*a.field, "hello");

        // 256 bytes without a NUL keep 255 characters and the terminator.
        ASSERT_EQ(a.set(big.c_str(), 256), WL_SUCCESS);
        EXPECT_EQ(std::string(Record().*a.field), std::string(255, 'x'));
        // Set clears what a longer text left behind.
        ASSERT_EQ(a.set("ab", 2), WL_SUCCESS);
        // After a long text, setting "ab" zeroes the whole remainder of the field.
        EXPECT_TRUE(std::all_of(std::begin(Record().*a.field) + 2, std::end(Record().*a.field),
                                [](char c) { return c == '\0'; }));
    }
}

TEST_F(ProfileExports, NameSetJoinsTheEnumerationAtOnce) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    unsigned n = 0;
    ASSERT_EQ(WLProfileIns(&n), WL_SUCCESS);
    ASSERT_EQ(n, 2u);
    unsigned next = 0;
    // An inserted but unnamed profile is skipped, so profile 1 has no successor yet.
    EXPECT_EQ(WLNextProfileHandleGet(1, &next), WL_DATA_NOT_AVAILABLE) << "no name yet";
    // Setting the name adds profile 2 to the enumeration at once, with no store needed.
    ASSERT_EQ(WLCurrentProfileNameSet("New", 4), WL_SUCCESS);
    EXPECT_EQ(WLNextProfileHandleGet(1, &next), WL_SUCCESS);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(Name(2), "New");
    char buffer[300];
    std::memset(buffer, 0xbd, sizeof buffer);
    unsigned size = 300;
    ASSERT_EQ(WLConfigNameGet(2, buffer, &size), WL_SUCCESS);
    // Unlike the accessors, WLConfigNameGet writes no more than 256 bytes and does not report a
    // size.
    EXPECT_EQ(size, 300u) << "WLConfigNameGet leaves *Size alone";
    EXPECT_STREQ(buffer, "New");
    EXPECT_TRUE(std::all_of(buffer + 256, buffer + 300, [](char c) { return c == '\xbd'; }));
    std::memset(buffer, 0xbd, sizeof buffer);
    size = 255;
    EXPECT_EQ(WLConfigNameGet(2, buffer, &size), WL_INVALID_PARAMETER);
    EXPECT_TRUE(std::all_of(buffer, buffer + 300, [](char c) { return c == '\xbd'; }));
    EXPECT_EQ(LastMessage(), "*Size < sizeof (recVeloranInfo.szConfigName)");
    EXPECT_EQ(WLConfigNameGet(2, nullptr, &size), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
}

struct NumberAccessor {
    const char* what;
    int (*get)(unsigned int*);
    int (*set)(int);
    // Inclusive bounds of the accepted range. They also form the expected "!INTERVAL" message.
    int low, high;
};

TEST_F(ProfileExports, NumberSettersAcceptTheirRangeOnly) {
    const NumberAccessor accessors[] = {
        {"port type", WLCurrentProfilePortTypeGet, WLCurrentProfilePortTypeSet, 1, 3},
        {"channel", WLCurrentProfileChannelGet, WLCurrentProfileChannelSet, 1, 14},
        {"power management", WLCurrentProfilePMEnabledGet, WLCurrentProfilePMEnabledSet, 0, 2},
        {"radio", WLCurrentProfileRadioStatusGet, WLCurrentProfileRadioStatusSet, 0, 1},
        {"create ibss", WLCurrentProfileCreateIBSSGet, WLCurrentProfileCreateIBSSSet, 0, 1},
    };
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    for (const NumberAccessor& a : accessors) {
        SCOPED_TRACE(a.what);
        const std::string message = "!INTERVAL (" + std::to_string(a.low) + ", <=, Val, <=, " +
                                    std::to_string(a.high) + ")";
        for (int v : {a.low, a.high}) {
            ASSERT_EQ(a.set(v), WL_SUCCESS);
            unsigned got = 1234;
            ASSERT_EQ(a.get(&got), WL_SUCCESS);
            EXPECT_EQ(got, static_cast<unsigned>(v));
        }
        // 0x10000 + low checks that a value whose low 16 bits are in range is still refused, and
        // -1 checks negatives.
        for (int v : {a.low - 1, a.high + 1, -1, 0x10000 + a.low}) {
            EXPECT_EQ(a.set(v), WL_INVALID_PARAMETER) << v;
            EXPECT_EQ(LastMessage(), message);
        }
        unsigned got = 1234;
        ASSERT_EQ(a.get(&got), WL_SUCCESS);
        // The refusals left the last accepted value, high, in place.
        EXPECT_EQ(got, static_cast<unsigned>(a.high)) << "a refused value changes nothing";
        EXPECT_EQ(a.get(nullptr), WL_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Val == NULL");
    }
}

// ------------------------------------------------ keys of the profile

KeyBuffer Keys(std::int32_t format, std::uint32_t keyId, std::vector<std::string> keys) {
    // kb{} zeroes every key, so keys not listed keep length 0. The header type and size are set to
    // what the exports check.
    KeyBuffer kb{};
    kb.TS.Type = KeyBufferType;
    kb.TS.Size = sizeof kb;
    kb.AsciiHex = format;
    kb.KeyId = keyId;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        kb.Key[i].Len = static_cast<std::uint32_t>(keys[i].size());
        std::memcpy(kb.Key[i].Data, keys[i].data(), keys[i].size());
    }
    return kb;
}

TEST_F(ProfileExports, KeysAreStoredEncodedAndReadBackMasked) {
    SetWindows("98");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    // Only key 2 is given, in hex text form, and it is made the active key.
    const KeyBuffer in = Keys(WL_KEYHEX, 2, {"", "", "4142434445", ""});
    ASSERT_EQ(WLCurrentProfileEncryptionSet(&in), WL_SUCCESS);

    char text[256];
    unsigned size = sizeof text;
    ASSERT_EQ(WLCurrentProfileEncryptedGet(text, &size), WL_SUCCESS);
    // The stored text is 102 characters long and does not contain the key in plain text.
    ASSERT_EQ(std::strlen(text), 102u);
    EXPECT_EQ(std::string(text).find("ABCDE"), std::string::npos);
    wlstore::recEncrypt block;
    // Decoding the text gives 76 bytes back: a block with its tag, the enabled flag, the key index
    // and the key bytes.
    ASSERT_EQ(wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, text), 76u);
    EXPECT_EQ(std::memcmp(block.Tag, "whWH", 4), 0);
    EXPECT_EQ(block.Enabled, 1);
    EXPECT_EQ(block.KeyId, 2);
    EXPECT_EQ(std::memcmp(block.Key[2].Data, "ABCDE", 5), 0);

    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    // The store writes the same encoded text as the Encryption value.
    EXPECT_EQ(DumpValue(kConfig01, "Encryption"), std::string("|Encryption|REG_SZ|") + text);

    // Guard bytes placed after the KeyBuffer show whether the get writes past it.
    struct {
        KeyBuffer keys;
        std::uint8_t guard[32];
    } out;
    std::memset(&out, 0xbd, sizeof out);
    out.keys.TS.Type = KeyBufferType;
    out.keys.TS.Size = sizeof(KeyBuffer);
    ASSERT_EQ(WLCurrentProfileEncryptionGet(&out.keys), WL_SUCCESS);
    // Reading back reports ASCII form and the real key length, but the key bytes are masked as
    // '*'.
    EXPECT_EQ(out.keys.AsciiHex, WL_KEYASC);
    EXPECT_EQ(out.keys.KeyId, 2u);
    EXPECT_EQ(out.keys.Key[2].Len, 5u);
    EXPECT_EQ(std::string(out.keys.Key[2].Data, 5), "*****");
    EXPECT_EQ(out.keys.Key[0].Len, 0u);
    for (std::uint8_t g : out.guard) ASSERT_EQ(g, 0xbd);
}

TEST_F(ProfileExports, KeyExportsCheckTheBufferFirst) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    const std::string before = Record().szEncryption;

    // The size is wrong first. Later the type is also wrong, and the type message then wins, so
    // the type is checked before the size.
    KeyBuffer bad = Keys(2, 4, {"abcdef"});
    bad.TS.Size = 156;
    EXPECT_EQ(WLCurrentProfileEncryptionSet(&bad), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val->TS.Size != sizeof (KeyBuffer)");
    EXPECT_EQ(WLCurrentProfileEncryptionGet(&bad), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val->TS.Size != sizeof (KeyBuffer)");
    bad.TS.Type = 9;
    EXPECT_EQ(WLCurrentProfileEncryptionSet(&bad), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val->TS.Type != KeyBufferType");
    EXPECT_EQ(WLCurrentProfileEncryptionSet(nullptr), WL_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Val == NULL");
    EXPECT_EQ(WLCurrentProfileEncryptionGet(nullptr), WL_INVALID_PARAMETER);

    // A key of 6 characters fails validation, which answers WL_DATA_NOT_WRITEABLE and leaves the
    // stored text as it was.
    const KeyBuffer refused = Keys(WL_KEYASC, 0, {"abcdef"});
    EXPECT_EQ(WLCurrentProfileEncryptionSet(&refused), WL_DATA_NOT_WRITEABLE);
    EXPECT_EQ(LastMessage(), "ValidEncryptionData (Val) != WL_SUCCESS");
    EXPECT_EQ(Record().szEncryption, before) << "a refused write keeps the text";
}

TEST_F(ProfileExports, KeyReadFailsOnTextsThatHoldNoValidBlock) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    KeyBuffer out = Keys(WL_KEYASC, 0, {});
    // Empty text decodes to 0 bytes, so the read reports WL_DATA_NOT_AVAILABLE.
    ASSERT_EQ(WLCurrentProfileEncryptedSet("", 0), WL_SUCCESS);
    EXPECT_EQ(WLCurrentProfileEncryptionGet(&out), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(LastMessage(),
              "0 == WEPDecode ( CRYPT_CODE, &recEncrypt, recVeloranInfo.szEncryption )");

    // A block whose key length is not 5 or 13.
    wlstore::recEncrypt block{};
    block.Key[0].Len = 7;
    std::memcpy(block.Key[0].Data, "abcdefg", 7);
    char text[256];
    // The block is encoded the way the store does it, so the text decodes but then fails the
    // key-length check. The 103 passed includes the NUL.
    wlstore::WEPCode(wlstore::CRYPT_CODE, text, sizeof text, &block, sizeof block);
    ASSERT_EQ(WLCurrentProfileEncryptedSet(text, 103), WL_SUCCESS);
    EXPECT_EQ(WLCurrentProfileEncryptionGet(&out), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(LastMessage(), "ValidEncryptionData (Val) != WL_SUCCESS");
    // The read had already copied key 0's length into out before validation failed.
    EXPECT_EQ(out.Key[0].Len, 7u) << "a failed read leaves what it filled";
}

// ------------------------------------------------ the running adapter

std::string Describe(const sim::TraceEntry& e) {
    char text[32];
    // Labels each trace entry. Put and get show their type as four hex digits, e.g. 0xFC03 gives
    // "put FC03".
    switch (e.function) {
        case sim::kFnAction:
            return "action " + std::to_string(e.type);
        case sim::kFnPutInfo:
            std::snprintf(text, sizeof text, "put %04X", e.type);
            return text;
        case sim::kFnGetInfo:
            std::snprintf(text, sizeof text, "get %04X", e.type);
            return text;
        case sim::kFnConnect:
            return "connect";
        case sim::kFnDisconnect:
            return "disconnect";
        default:
            return "function " + std::to_string(e.function);
    }
}

std::vector<std::uint8_t> PutData(const sim::TraceEntry& e) {
    // Data words follow the 12-byte block header and the type word.
    const std::size_t begin = 12;
    // The data runs from byte 12 to 10 + 2 * length, clamped to the request size. For example,
    // length 3 gives bytes 12..15, and a length of 1 or less gives nothing.
    const std::size_t end = std::min<std::size_t>(e.request.size(), 10 + 2 * std::size_t{e.length});
    if (end <= begin) return {};
    return std::vector<std::uint8_t>(e.request.begin() + begin, e.request.begin() + end);
}

TEST_F(ProfileExports, ActiveProfileSetSendsTheRecordInOrderAndClearsAny) {
    sim::Simulator& sim = StartSim("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileChannelSet(6), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileCreateIBSSSet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfilePortTypeSet(3), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfilePMEnabledSet(1), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileDesiredSSIDSet("ANY", 3), WL_SUCCESS);
    // Clearing the trace keeps only the requests sent by WLActiveProfileSet.
    sim.ClearTrace();

    unsigned val = 0;
    ASSERT_EQ(WLActiveProfileSet(&val), WL_SUCCESS);
    // The export answers 99 through val and empties a desired SSID of "ANY" in the record.
    EXPECT_EQ(val, 99u);
    EXPECT_STREQ(Record().szDesiredSSID, "");

    std::vector<std::string> requests;
    std::vector<std::uint8_t> keyText, ssid, channel;
    for (const sim::TraceEntry& e : sim.Trace()) {
        const std::string line = Describe(e);
        // Reads of 0827 are skipped because the connect sends them.
        if (line == "get 0827") continue;  // part of the connect
        requests.push_back(line);
        if (line == "put 0900") keyText = PutData(e);
        if (line == "put FC02") ssid = PutData(e);
        if (line == "put FC03") channel = PutData(e);
    }
    // The driver link may probe before its connect; the profile starts there.
    const auto first = std::find(requests.begin(), requests.end(), "put FC03");
    ASSERT_NE(first, requests.end());
    // Erasing up to first - 1 keeps the entry just before the first profile request, which must be
    // the connect.
    requests.erase(requests.begin(), first - 1);
    const std::vector<std::string> expected = {
        "connect",  "put FC03", "action 128", "put FC81", "put 0900",   "put FC02",
        "put FC00", "action 128", "put FC09", "action 128", "put 0902", "action 128",
        "action 128", "disconnect",
    };
    EXPECT_EQ(requests, expected);
    ASSERT_GE(channel.size(), 2u);
    EXPECT_EQ(channel[0], 6);
    ASSERT_GE(ssid.size(), 2u);
    // The SSID data starts with a zero 16-bit word, i.e. an empty name.
    EXPECT_EQ(ssid[0] | ssid[1] << 8, 0) << "ANY goes out as the empty name";
    ASSERT_GE(keyText.size(), 102u);
    // The first 102 bytes of the 0900 put equal the stored encrypted text.
    EXPECT_EQ(std::string(keyText.begin(), keyText.begin() + 102), Record().szEncryption);
    EXPECT_TRUE(sim::DecodeKeyText(Record().szEncryption).has_value())
        << "the driver decodes the stored text with the same code and tag";
}

TEST_F(ProfileExports, ActiveProfileSetWithoutDriverSendsNothing) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileDesiredSSIDSet("any", 3), WL_SUCCESS);
    unsigned val = 0;
    // Without a driver the export still answers success and 99. It changes nothing and refuses a
    // null val.
    EXPECT_EQ(WLActiveProfileSet(&val), WL_SUCCESS);
    EXPECT_EQ(val, 99u);
    EXPECT_STREQ(Record().szDesiredSSID, "any") << "nothing happens without a connection";
    EXPECT_EQ(WLActiveProfileSet(nullptr), WL_INVALID_PARAMETER);
}

TEST_F(ProfileExports, ActiveProfileGetTakesTheAdaptersSettings) {
    sim::Simulator& sim = StartSim("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileNameSet("Keep?", 6), WL_SUCCESS);
    // The simulated adapter reports channel 4 and port type 3, which the record must take over.
    sim.SetRecord(0, sim::kRecOwnChannel, {4});
    sim.SetRecord(0, sim::kRecPortType, {3});
    unsigned val = 0;
    ASSERT_EQ(WLActiveProfileGet(&val), WL_SUCCESS);
    EXPECT_EQ(val, 99u);
    EXPECT_EQ(Record().OwnChannel, 4u);
    EXPECT_EQ(Record().PortType, 3u);
    // The record starts again from the defaults, so the name set before is gone and RTSThreshold
    // is 2347.
    EXPECT_STREQ(Record().szConfigName, "") << "the record starts from the defaults";
    EXPECT_EQ(Record().RTSThreshold, 2347u);
    int radio = -1;
    ASSERT_EQ(WLRadioStatusGet(&radio), WL_SUCCESS);
    // DriverEnable follows the adapter's radio status.
    EXPECT_EQ(Record().DriverEnable, static_cast<unsigned>(radio));
    EXPECT_TRUE(wlapi::Connected) << "the connection stays open";
    // The connection left open by WLActiveProfileGet is closed here.
    WLDisconnect();
}

TEST_F(ProfileExports, ActiveProfileGetWithoutDriverLeavesTheDefaults) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    // A marker value that the defaults must replace.
    Record().OwnChannel = 3;
    unsigned val = 0;
    EXPECT_EQ(WLActiveProfileGet(&val), WL_SUCCESS);
    EXPECT_EQ(val, 99u);
    // Without a driver the record is still reset to its defaults, so the channel is 10 and the
    // encryption text is the default one.
    EXPECT_EQ(Record().OwnChannel, 10u);
    EXPECT_STREQ(Record().szEncryption, wlstore::DefaultEncryptionText());
}

}  // namespace
}  // namespace profile_test
