// The value table walked by ProfileValuesRead and ProfileValuesWrite, as the
// applet and the console utility use it: scopes and masks, the number
// encoding by Windows kind, the adapter-resource rules, and the two
// differences of the applet's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "profile_fixture.h"
#include "wlapi/store/key_encoding.h"
#include "wlapi/store/profile_values.h"

namespace profile_test {
namespace {

using namespace wlstore;

// Each test runs on a fresh temporary machine, so both keys start out absent. kAdapterKey is a
// fixed adapter instance key under the network class key.
const std::string kProfileKey = ProfileKeyPath(4);
const std::string kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0003";

// A record whose every field differs from the table's defaults.
recVeloranInfo SampleRecord() {
    // Value-initialised, so the fields not set below, such as DriverVariant, start at zero.
    recVeloranInfo r{};
    CopyText(r.szEncryption, "ENC");
    CopyText(r.szDesiredSSID, "desired");
    CopyText(r.szOwnSSID, "own");
    CopyText(r.szOwnName, "STATION");
    r.SystemScale = 2;
    r.MicroWaveRobustness = 1;
    r.RTSThreshold = 500;
    r.PMEnabled = 1;
    r.CreateIBSS = 1;
    r.APMode = 3;
    r.PortType = 3;
    r.OwnChannel = 7;
    CopyText(r.NetworkAddress, "00601D000001");
    r.NetworkType = 4;
    CopyText(r.szConfigName, "Sample");
    r.Configured = 1;
    r.DriverEnable = 0;
    // 0x300 appears as 768 in REG_DWORD dump lines.
    r.IoBaseAddress = 0x300;
    r.InterruptNumber = 5;
    r.SoftexPcmcia = 0;
    r.TCPIPBehavior = 1;
    return r;
}

// The profile rows of SampleRecord as DumpTree lines, plus extra lines.
std::vector<std::string> Lines(bool text, std::vector<std::string> extra) {
    // The text flag chooses whether the numeric rows appear as REG_SZ or as REG_DWORD. The
    // expected stored types depend on the Windows kind, and the tests pick the flag to match. The
    // 14 rows all start with "|" because they sit at the root of the dumped key.
    const char* number = text ? "|REG_SZ|" : "|REG_DWORD|";
    std::vector<std::string> profile = {
        std::string("|APMode") + number + "3",
        "|ConfigName|REG_SZ|Sample",
        std::string("|CreateIBSS") + number + "1",
        "|DesiredSSID|REG_SZ|desired",
        "|Encryption|REG_SZ|ENC",
        std::string("|MicroWaveRobustness") + number + "1",
        std::string("|NetworkType") + number + "4",
        std::string("|OwnChannel") + number + "7",
        "|OwnSSID|REG_SZ|own",
        std::string("|PMEnabled") + number + "1",
        std::string("|PortType") + number + "3",
        std::string("|RTSThreshold") + number + "500",
        std::string("|SystemScale") + number + "2",
        std::string("|TCPIPBehavior") + number + "1",
    };
    profile.insert(profile.end(), extra.begin(), extra.end());
    // Sorted like DumpTree's output, so the extra lines may be given in any order.
    std::sort(profile.begin(), profile.end());
    return profile;
}

class ProfileValues : public ProfileTest {
protected:
    // The two table variants and a location that pairs the profile key with the adapter key are
    // shared by every test below.
    const ProfileValueTable& library = GetProfileValueTable(TableVariant::Library);
    const ProfileValueTable& applet = GetProfileValueTable(TableVariant::Applet);
    const ProfileLocation where{kProfileKey.c_str(), kAdapterKey.c_str()};
};

TEST_F(ProfileValues, ProfileMaskWritesTheProfileKeyOnly) {
    const recVeloranInfo r = SampleRecord();
    // With Windows 98 the numbers are stored as REG_SZ, and NetworkAddress belongs to the profile
    // scope.
    ProfileValuesWrite(r, VALUE_SCOPE_PROFILE, library, where, OS_WIN98);
    EXPECT_EQ(DumpTree(kProfileKey), Lines(true, {"|NetworkAddress|REG_SZ|00601D000001"}));
    EXPECT_FALSE(KeyExists(kAdapterKey));
}

// On OS_WINNT without Softex the adapter scope adds IoBaseAddress, stored as 768, and
// InterruptNumber. Softex, XP, 95 and an unknown OS drop both. 95 and unknown also store
// Configured and DriverEnable as REG_SZ. The adapter key is deleted on each pass so one case's
// values don't leak into the next.
TEST_F(ProfileValues, AdapterMaskWritesResourcesOnlyOnNt4) {
    struct Case {
        const char* what;
        std::uint32_t os;
        std::uint32_t softex;
        std::vector<std::string> expected;
    } const cases[] = {
        {"nt4", OS_WINNT, 0,
         {"|Configured|REG_DWORD|1", "|DriverEnable|REG_DWORD|0", "|InterruptNumber|REG_DWORD|5",
          "|IoBaseAddress|REG_DWORD|768", "|OwnName|REG_SZ|STATION"}},
        {"nt4 softex", OS_WINNT, 1,
         {"|Configured|REG_DWORD|1", "|DriverEnable|REG_DWORD|0", "|OwnName|REG_SZ|STATION"}},
        {"xp", OS_WIN2001, 0,
         {"|Configured|REG_DWORD|1", "|DriverEnable|REG_DWORD|0", "|OwnName|REG_SZ|STATION"}},
        {"95", OS_WIN95, 0,
         {"|Configured|REG_SZ|1", "|DriverEnable|REG_SZ|0", "|OwnName|REG_SZ|STATION"}},
        {"unknown", OS_UNKNOWN, 0,
         {"|Configured|REG_SZ|1", "|DriverEnable|REG_SZ|0", "|OwnName|REG_SZ|STATION"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kAdapterKey.c_str());
        recVeloranInfo r = SampleRecord();
        r.SoftexPcmcia = c.softex;
        ProfileValuesWrite(r, VALUE_SCOPE_ADAPTER, library, where, c.os);
        EXPECT_EQ(DumpTree(kAdapterKey), c.expected);
        EXPECT_FALSE(KeyExists(kProfileKey));
    }
}

TEST_F(ProfileValues, ApplyMaskPutsTheWholeProfileIntoTheAdapterKey) {
    recVeloranInfo r = SampleRecord();
    // With the applet table, ALL_APPLY sends both the profile and the adapter rows to the adapter
    // key and never creates the profile key. On NT 4 every number is a REG_DWORD.
    ProfileValuesWrite(r, VALUE_SCOPE_ALL_APPLY, applet, where, OS_WINNT);
    EXPECT_EQ(DumpTree(kAdapterKey),
              Lines(false,
                    {"|NetworkAddress|REG_SZ|00601D000001", "|Configured|REG_DWORD|1",
                     "|DriverEnable|REG_DWORD|0", "|InterruptNumber|REG_DWORD|5",
                     "|IoBaseAddress|REG_DWORD|768", "|OwnName|REG_SZ|STATION"}));
    EXPECT_FALSE(KeyExists(kProfileKey));

    RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kAdapterKey.c_str());
    r.SoftexPcmcia = 1;
    // On Windows 98 the numbers are stored as text, and the Softex flag removes NetworkAddress as
    // well as the two resource rows.
    ProfileValuesWrite(r, VALUE_SCOPE_ALL_APPLY, applet, where, OS_WIN98);
    EXPECT_EQ(DumpTree(kAdapterKey), Lines(true,
                           {"|Configured|REG_SZ|1", "|DriverEnable|REG_SZ|0",
                            "|OwnName|REG_SZ|STATION"}))
        << "softex cards get neither the address nor the resources";
}

TEST_F(ProfileValues, WithoutAdapterKeyAdapterRowsAreSkipped) {
    // Stored as 512. It must survive both writes below and must not be picked up by the read.
    PutDword(kAdapterKey, "IoBaseAddress", 0x200);
    // A null adapter path makes every adapter-scope row be skipped on write and on read. The
    // ALL_APPLY write below also leaves the profile key uncreated.
    const ProfileLocation none{kProfileKey.c_str(), nullptr};
    recVeloranInfo r = SampleRecord();
    ProfileValuesWrite(r, VALUE_SCOPE_ALL_APPLY, library, none, OS_WINNT);
    ProfileValuesWrite(r, VALUE_SCOPE_ADAPTER, library, none, OS_WINNT);
    EXPECT_FALSE(KeyExists(kProfileKey));
    ProfileValuesRead(r, VALUE_SCOPE_ADAPTER, library, none);
    EXPECT_EQ(r.IoBaseAddress, 0x300u) << "nothing read";
    EXPECT_EQ(DumpTree(kAdapterKey), std::vector<std::string>{"|IoBaseAddress|REG_DWORD|512"});
}

// Writes both scopes and reads them back for each OS kind, including the kinds that store numbers
// as text. The whole record is then compared byte for byte.
TEST_F(ProfileValues, WrittenProfileReadsBackIdentically) {
    for (std::uint32_t os : {OS_WIN95, OS_WIN98, OS_WINNT, OS_WIN2000, OS_WIN2001}) {
        SCOPED_TRACE(os);
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kProfileKey.c_str());
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kAdapterKey.c_str());
        const recVeloranInfo in = SampleRecord();
        ProfileValuesWrite(in, VALUE_SCOPE_PROFILE, applet, where, os);
        ProfileValuesWrite(in, VALUE_SCOPE_ADAPTER, applet, where, os);
        recVeloranInfo out{};
        ProfileValuesRead(out, VALUE_SCOPE_PROFILE, applet, where);
        ProfileValuesRead(out, VALUE_SCOPE_ADAPTER, applet, where);
        recVeloranInfo expected = in;
        CopyText(expected.szOwnName, "");  // never read back
        if (os != OS_WINNT) {
            // resources are written on NT 4 only; elsewhere they read as defaults
            expected.IoBaseAddress = 0x400;
            expected.InterruptNumber = 10;
        }
        EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    }
}

TEST_F(ProfileValues, AppletTableDiffersInTwoRows) {
    // An empty stored ConfigName reads back empty through the library table. The applet table
    // replaces it with its default text "Default".
    PutText(kProfileKey, "ConfigName", "");
    // The library accepts 31 and reads 32 as the default 10. The applet accepts only 3..15, so 2
    // and 16 also read as 10.
    for (std::uint32_t irq : {2u, 3u, 15u, 16u, 31u, 32u}) {
        SCOPED_TRACE(irq);
        PutDword(kAdapterKey, "InterruptNumber", irq);
        recVeloranInfo lib{}, app{};
        ProfileValuesRead(lib, VALUE_SCOPE_PROFILE | VALUE_SCOPE_ADAPTER, library, where);
        ProfileValuesRead(app, VALUE_SCOPE_PROFILE | VALUE_SCOPE_ADAPTER, applet, where);
        EXPECT_EQ(lib.InterruptNumber, irq <= 31 ? irq : 10u);
        EXPECT_EQ(app.InterruptNumber, irq >= 3 && irq <= 15 ? irq : 10u);
        EXPECT_STREQ(lib.szConfigName, "");
        EXPECT_STREQ(app.szConfigName, "Default");
    }
    // Walks both tables in step. The rows must have the same names, and only InterruptNumber and
    // ConfigName may differ in their range or in whether they have a default text.
    for (std::size_t i = 0; i < kProfileValueRows; ++i) {
        const ProfileValueRow& a = library[i];
        const ProfileValueRow& b = applet[i];
        EXPECT_STREQ(a.name, b.name);
        const bool differs = a.minimum != b.minimum || a.maximum != b.maximum ||
                             (a.defaultText == nullptr) != (b.defaultText == nullptr);
        EXPECT_EQ(differs, std::strcmp(a.name, "InterruptNumber") == 0 ||
                               std::strcmp(a.name, "ConfigName") == 0)
            << a.name;
    }
}

TEST_F(ProfileValues, DefaultsTouchOnlyTheProfileFieldsAndTheRadio) {
    recVeloranInfo r = SampleRecord();
    r.SoftexPcmcia = 1;
    r.DriverVariant = 48;
    // Only the profile fields and DriverEnable take defaults. OwnName, the resources, Configured,
    // SoftexPcmcia and DriverVariant keep their values.
    ProfileDefaultsSet(r, applet);
    EXPECT_STREQ(r.szEncryption, DefaultEncryptionText());
    EXPECT_STREQ(r.szDesiredSSID, "");
    EXPECT_STREQ(r.szOwnSSID, "");
    EXPECT_STREQ(r.NetworkAddress, "");
    EXPECT_STREQ(r.szConfigName, "Default");
    EXPECT_EQ(r.SystemScale, 1u);
    EXPECT_EQ(r.MicroWaveRobustness, 0u);
    EXPECT_EQ(r.RTSThreshold, 2347u);
    EXPECT_EQ(r.PMEnabled, 0u);
    EXPECT_EQ(r.CreateIBSS, 0u);
    EXPECT_EQ(r.APMode, 0u);
    EXPECT_EQ(r.PortType, 1u);
    EXPECT_EQ(r.OwnChannel, 10u);
    EXPECT_EQ(r.NetworkType, 0u);
    EXPECT_EQ(r.DriverEnable, 1u);
    EXPECT_EQ(r.TCPIPBehavior, 0u);
    // kept
    EXPECT_STREQ(r.szOwnName, "STATION");
    EXPECT_EQ(r.IoBaseAddress, 0x300u);
    EXPECT_EQ(r.InterruptNumber, 5u);
    EXPECT_EQ(r.Configured, 1u);
    EXPECT_EQ(r.SoftexPcmcia, 1u);
    EXPECT_EQ(r.DriverVariant, 48u);
    // The library table has no ConfigName default text, so the name becomes empty.
    ProfileDefaultsSet(r, library);
    EXPECT_STREQ(r.szConfigName, "");
}

TEST_F(ProfileValues, TableCarriesImportNamesAndConversions) {
    EXPECT_EQ(library.size(), 21u);
    // The lookup ignores case: "rtsthreshold" finds the RTSThreshold row.
    const ProfileValueRow* rts = FindProfileValueRow(library, "rtsthreshold");
    ASSERT_NE(rts, nullptr);
    EXPECT_STREQ(rts->importName, "RTS-CTS_Medium_Reservation");
    EXPECT_EQ(rts->importConversion, 2);
    const ProfileValueRow* enc = FindProfileValueRow(library, "Encryption");
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc->importName, "Key_Encrypt");
    EXPECT_EQ(enc->importConversion, 1);
    EXPECT_STREQ(enc->defaultText, DefaultEncryptionText());
    EXPECT_EQ(FindProfileValueRow(library, "Nonsense"), nullptr);
    int converted = 0;
    // Exactly two of the 21 rows carry an import conversion.
    for (const ProfileValueRow& row : library) converted += row.importConversion != 0;
    EXPECT_EQ(converted, 2);
}

// A number read accepts at most 32 bytes of data: 31 digits plus NUL pass, 32 digits plus NUL
// fail, and 32 digits without a NUL pass. Parsing stops at the first NUL, allows a plus sign, and
// turns leading non-digits into 0. A text read returns the raw bytes, so DWORD 42 reads as "*". It
// accepts 255 characters plus a NUL but rejects 256 bytes without one.
TEST_F(ProfileValues, ReadersRejectWhatDoesNotFit) {
    struct Case {
        const char* what;
        win::DWORD type;
        std::string bytes;
        bool number;
        std::uint32_t value;
        bool text;
        std::string textValue;
    } const cases[] = {
        {"empty text", win::REG_SZ, std::string(1, '\0'), true, 0, true, ""},
        {"dword", win::REG_DWORD, std::string("\x2a\0\0\0", 4), true, 42, true, "*"},
        {"31 digits", win::REG_SZ, std::string(30, '0') + "7" + std::string(1, '\0'), true, 7, true, std::string(30, '0') + "7"},
        {"32 digits", win::REG_SZ, std::string(31, '0') + "7" + std::string(1, '\0'), false, 0, true, std::string(31, '0') + "7"},
        {"32 digits without NUL", win::REG_SZ, std::string(31, '0') + "8", true, 8, true, std::string(31, '0') + "8"},
        {"256 without NUL", win::REG_BINARY, std::string(256, 'x'), false, 0, false, ""},
        {"256 with NUL", win::REG_SZ, std::string(255, 'x') + std::string(1, '\0'), false, 0, true, std::string(255, 'x')},
        {"NUL inside", win::REG_SZ, std::string("ab\0cd\0", 6), true, 0, true, "ab"},
        {"plus sign", win::REG_SZ, std::string("+12\0", 4), true, 12, true, "+12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutRaw(kProfileKey, "V", c.type, c.bytes);
        // The sentinel value shows whether the reader wrote anything. It is checked only when the
        // read is accepted.
        std::uint32_t value = 0xdeadbeef;
        EXPECT_EQ(ReadNumberValue(kProfileKey.c_str(), "V", &value), c.number);
        if (c.number) {
            EXPECT_EQ(value, c.value);
        }
        struct {
            TextField field;
            char guard[8];
        } out;
        // Filling the field and the guard with 0xbd shows any write past the field, and shows
        // whether a rejected read still terminates the field. The "256 without NUL" case expects
        // it empty.
        std::memset(&out, 0xbd, sizeof out);
        EXPECT_EQ(ReadTextValue(kProfileKey.c_str(), "V", out.field), c.text);
        EXPECT_EQ(std::string(out.field, strnlen(out.field, sizeof out.field)), c.textValue);
        for (char g : out.guard) ASSERT_EQ(g, '\xbd');
    }
    std::uint32_t value = 5;
    TextField field;
    EXPECT_FALSE(ReadNumberValue(kProfileKey.c_str(), "Missing", &value));
    // A missing value leaves the number untouched, while a missing key or a null path clears the
    // text field.
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(ReadTextValue("No\\Such\\Key", "V", field));
    EXPECT_FALSE(ReadTextValue(nullptr, "V", field));
    EXPECT_STREQ(field, "");
}

}  // namespace
}  // namespace profile_test
