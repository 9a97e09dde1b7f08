// The console utility run as a program against a temporary machine, with the
// simulated adapter serving its driver where a case needs one. Each case
// checks the exit code, standard output, the whole registry afterwards, the
// global atoms and the requests the driver received.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "platform/atoms.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "support/daemon.h"
#include "support/run_program.h"
#include "support/temp_machine.h"
#include "wlapi/store/key_encoding.h"
#include "wlapi/store/profile_record.h"

namespace regtool_test {

using testsupport::Daemon;
namespace {

// ---------------------------------------------------------------------------
// Key blocks as the cases write and expect them.

struct Keys {
    // Index of the transmit key as stored in the block's KeyId, counted from 0. The K cases pass
    // 1-based numbers on the command line, so the argument "4" is expected to store 3.
    int transmitKey = 0;
    int enabled = 1;
    std::array<std::string, 4> key;
};

// Builds the record the cases expect in the registry or at the driver. The block starts
// value-initialised because CompareKeyText compares whole blocks with memcmp, so padding and the
// unused bytes of each key must be zero on both sides.
wlstore::recEncrypt BlockOf(const Keys& keys) {
    wlstore::recEncrypt block{};
    std::memcpy(block.Tag, wlstore::KEY_BLOCK_TAG, 4);
    block.KeyId = static_cast<std::uint16_t>(keys.transmitKey);
    block.Enabled = static_cast<std::uint16_t>(keys.enabled);
    block.RecordLength = wlstore::kKeyRecordLength;
    block.RecordType = wlstore::kKeyRecordType;
    for (int i = 0; i < 4; ++i) {
        block.Key[i].Len = static_cast<std::uint16_t>(keys.key[i].size());
        std::memcpy(block.Key[i].Data, keys.key[i].data(), keys.key[i].size());
    }
    return block;
}

// Encodes keys with the store's own encoder into a buffer one byte larger than a full encoding,
// and keeps only the n characters that WEPCode reports.
std::string TextOf(const Keys& keys) {
    const wlstore::recEncrypt block = BlockOf(keys);
    char text[wlstore::kEncodedKeyChars + 1];
    const std::size_t n = wlstore::WEPCode(wlstore::CRYPT_CODE, text, sizeof text, &block, sizeof block);
    return std::string(text, n);
}

/// Empty when text is exactly the encoding of keys, else what differs.
std::string CompareKeyText(std::string_view text, const Keys& keys) {
    // A wrong length is reported before any decoding, so a truncated or overlong stored value
    // gives a readable message rather than a comparison of whatever the decoder made of it.
    if (text.size() != wlstore::kEncodedKeyChars) return "text of " + std::to_string(text.size()) + " characters";
    wlstore::recEncrypt block{};
    // Decoding into a zeroed block leaves fields the text does not set at zero, the same as
    // BlockOf.
    wlstore::WEPDecode(wlstore::CRYPT_CODE, &block, text);
    const wlstore::recEncrypt want = BlockOf(keys);
    if (std::memcmp(&block, &want, sizeof block) == 0) return {};
    std::ostringstream why;
    why << "block differs: transmit key " << block.KeyId << ", switch " << block.Enabled << ", keys";
    // Shows at most 14 bytes of each decoded key, whatever its Len field says.
    for (const auto& k : block.Key) why << " [" << std::string(reinterpret_cast<const char*>(k.Data), std::min<int>(k.Len, 14)) << "]";
    return why.str();
}

// Stored blocks of the named profiles in Profiles(). The W cases check that keys 2 to 4 survive
// when key 1 is replaced: Key1ByName keeps OFFICEKEY1234 and off44 of profile 7 but sets the
// transmit key to 0.
const Keys kHomeKeys{2, 1, {"HOME1", "key22", "", "0123456789abc"}};
const Keys kThreeKeys{1, 1, {"three", "", "33333", ""}};
const Keys kOfficeKeys{3, 1, {"", "OFFICEKEY1234", "", "off44"}};
const Keys kNoKeys{0, 1, {}};

// ---------------------------------------------------------------------------
// Registry values of a case: where, name, and a value or its absence.

enum class Loc { Adapter, Root, Profile, ClientManager };

// One registry value of a case. profile matters only for Loc::Profile. text belongs to Text,
// number to Dword and keys to KeyText. Gone means the value is deleted in setup, or is expected to
// be absent afterwards.
struct Value {
    enum class Kind { Text, Dword, KeyText, Gone } kind;
    Loc loc;
    int profile;
    std::string name;
    std::string text;
    std::uint32_t number = 0;
    Keys keys;
};

// The factories fill the aggregate in declaration order and leave the fields their kind does not
// use at their defaults.
Value Text(Loc loc, std::string name, std::string text) {
    return {Value::Kind::Text, loc, 0, std::move(name), std::move(text)};
}
Value Dword(Loc loc, std::string name, std::uint32_t n) {
    return {Value::Kind::Dword, loc, 0, std::move(name), {}, n};
}
Value ProfileText(int p, std::string name, std::string text) {
    return {Value::Kind::Text, Loc::Profile, p, std::move(name), std::move(text)};
}
Value ProfileKeys(int p, const Keys& keys) {
    return {Value::Kind::KeyText, Loc::Profile, p, "Encryption", {}, 0, keys};
}
Value AdapterKeys(const Keys& keys) {
    return {Value::Kind::KeyText, Loc::Adapter, 0, "Encryption", {}, 0, keys};
}
Value RootKeys(const Keys& keys) { return {Value::Kind::KeyText, Loc::Root, 0, "Encryption", {}, 0, keys}; }
Value Gone(Loc loc, std::string name) { return {Value::Kind::Gone, loc, 0, std::move(name)}; }

using Values = std::vector<Value>;

/// Three named profiles (1 "Home" current, 3 "7", 7 "Office"), a profile key
/// 5 without a name, and the adapter's copy of profile 1.
Values Profiles() {
    // Profile 3 is named "7" while profile 7 is named "Office", so passing "7" shows whether a
    // number is taken before a name. Profile 5 has a key but no ConfigName, which E treats as a
    // missing profile (exit 3).
    return {Dword(Loc::Adapter, "ConfigType", 1),
            ProfileText(1, "ConfigName", "Home"),
            ProfileText(1, "DesiredSSID", "HomeNet"),
            ProfileText(1, "Encryption", TextOf(kHomeKeys)),
            ProfileText(3, "ConfigName", "7"),
            ProfileText(3, "DesiredSSID", "Three"),
            ProfileText(3, "Encryption", TextOf(kThreeKeys)),
            ProfileText(5, "DesiredSSID", "Nameless"),
            ProfileText(7, "ConfigName", "Office"),
            ProfileText(7, "Encryption", TextOf(kOfficeKeys)),
            Text(Loc::Adapter, "DesiredSSID", "AdapterNet"),
            Text(Loc::Adapter, "Encryption", TextOf(kHomeKeys))};
}

// Appends to a copy of base. Apply runs values in order, so a later entry overrides an earlier one
// at the same place; for example, a Gone entry deletes a value the base wrote.
Values With(Values base, const Values& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Resolves a location to a key path under HKEY_LOCAL_MACHINE. Adapter uses the driver key found at
// run time, which is empty when no adapter is installed.
std::string PathOf(Loc loc, int profile, const std::string& adapterKey) {
    switch (loc) {
        case Loc::Adapter: return adapterKey;
        case Loc::Root: return wlstore::kProfileRoot;
        case Loc::Profile: return wlstore::ProfileKeyPath(static_cast<std::uint32_t>(profile));
        case Loc::ClientManager: return "Software\\Skyvane Air\\Client Manager";
    }
    // Reached only for a Loc value outside the enumerators.
    return {};
}

std::string PathOf(const Value& v, const std::string& adapterKey) { return PathOf(v.loc, v.profile, adapterKey); }

// ---------------------------------------------------------------------------
// The whole registry as a map, to compare before and after.

struct Stored {
    // The registry type and the raw data bytes, so snapshots compare byte for byte, including a
    // string's terminating zero.
    std::uint32_t type;
    std::string bytes;
    bool operator==(const Stored&) const = default;
};
using Snapshot = std::map<std::string, Stored>;

// Identifiers are lowercased because registry names are case-insensitive, so the same path written
// with different case lands on one map entry. Each char goes to tolower as unsigned char, since a
// negative value is undefined for it.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Adds every value below path to out, keyed by lowercase "path|name", and recurses through subkeys
// depth first. The path "" stands for the root of HKEY_LOCAL_MACHINE.
void Walk(const std::string& path, Snapshot& out) {
    win::HKEY key = nullptr;
    // A key that cannot be opened is skipped silently, so neither it nor anything below it appears
    // in the snapshot.
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) != 0) return;
    for (win::DWORD i = 0;; ++i) {
        char name[16384];
        win::DWORD nameLen = sizeof name;
        win::DWORD type = 0;
        win::DWORD size = 0;
        // This first call passes a null data buffer to learn only the size and type. A non-zero
        // result means no value is left at index i and ends the loop.
        if (win::RegEnumValue(key, i, name, &nameLen, &type, nullptr, &size) != 0) break;
        std::string data(size, '\0');
        win::DWORD cb = size;
        win::RegQueryValueEx(key, name, &type, reinterpret_cast<win::BYTE*>(data.data()), &cb);
        // Shrinks the buffer to the byte count the second call actually returned.
        data.resize(cb);
        out[Lower(path + "|" + name)] = Stored{type, data};
    }
    std::vector<std::string> subkeys;
    for (win::DWORD i = 0;; ++i) {
        char name[256];
        win::DWORD len = sizeof name;
        if (win::RegEnumKeyEx(key, i, name, &len) != 0) break;
        subkeys.emplace_back(name);
    }
    win::RegCloseKey(key);
    // Subkey names are gathered and the key is closed before recursing, so only one handle is open
    // at a time at any depth. Children of the root get no leading backslash.
    for (const auto& s : subkeys) Walk(path.empty() ? s : path + "\\" + s, out);
}

Snapshot TakeSnapshot() {
    Snapshot s;
    Walk("", s);
    return s;
}

std::string Describe(const Stored& s) {
    // A 4-byte DWORD is shown as its number. Anything else is shown as its type and raw bytes,
    // which for strings includes the trailing zero.
    if (s.type == win::REG_DWORD && s.bytes.size() == 4) {
        std::uint32_t n;
        std::memcpy(&n, s.bytes.data(), 4);
        return "dword " + std::to_string(n);
    }
    return "type " + std::to_string(s.type) + " \"" + s.bytes + "\"";
}

// Writes one setup value at its resolved path. ASSERT_TRUE inside this void helper returns only
// from Apply, so after a failed write the test records the failure and carries on.
void Apply(const Value& v, const std::string& adapterKey) {
    const std::string path = PathOf(v, adapterKey);
    switch (v.kind) {
        case Value::Kind::Text:
            ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, path.c_str(), v.name.c_str(), v.text.c_str()));
            break;
        case Value::Kind::KeyText:
            ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, path.c_str(), v.name.c_str(), TextOf(v.keys).c_str()));
            break;
        case Value::Kind::Dword:
            ASSERT_TRUE(RegistryWriteDword(win::HKEY_LOCAL_MACHINE, path.c_str(), v.name.c_str(), v.number));
            break;
        case Value::Kind::Gone:
            // The result is ignored because deleting a value that is already absent still leaves
            // the state the case asks for.
            RegistryDeleteValue(win::HKEY_LOCAL_MACHINE, path.c_str(), v.name.c_str());
            break;
    }
}

// ---------------------------------------------------------------------------
// Driver requests, from the simulated adapter's trace.

struct TraceSummary {
    std::vector<std::string> requests;  ///< "get 0x0826", "put 0x0900", "action 128"
    int connects = 0;
    int disconnects = 0;
    std::optional<std::string> keyText;  ///< the text of the last 0x0900 written
};

// Formats a request type the way the case lists write it: 2086 becomes "0x0826". Seven characters
// plus the terminator fit the buffer for any 16-bit value.
std::string Hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// Turns pairs of hex digits into bytes. A trailing odd digit is dropped, and a pair that is not
// hex makes std::stoi throw.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads the simulator trace, one JSON object per line, keeping the order of get, put and action
// requests and counting connects and disconnects. A line without integer function and type fields
// makes at() or get() throw, which fails the test.
TraceSummary Summarise(const std::string& jsonLines) {
    TraceSummary t;
    std::istringstream in(jsonLines);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto j = nlohmann::json::parse(line);
        const int function = j.at("function").get<int>();
        const unsigned type = j.at("type").get<unsigned>();
        if (function == 0) {
            ++t.connects;
        } else if (function == 1) {
            ++t.disconnects;
        } else if (function == 4 && type != 0x0827) {
            t.requests.push_back("get " + Hex4(type));
        } else if (function == 5) {
            t.requests.push_back("put " + Hex4(type));
            // The request field is hex text. The decoded bytes from offset 12, up to 102 of them,
            // are kept as the key text, and each later 0x0900 put replaces the earlier one. substr
            // throws if the request decodes to fewer than 12 bytes.
            if (type == 0x0900) t.keyText = Unhex(j.at("request").get<std::string>()).substr(12, 102);
        } else if (function == 2) {
            t.requests.push_back("action " + std::to_string(type));
        }
    }
    return t;
}

// ---------------------------------------------------------------------------
// The cases.

struct Case {
    const char* name;
    const char* scenario;  ///< built-in name, a JSON scenario ("{...}"), or null: no adapter
    Values setup;
    std::vector<std::string> args;
    // The exit code as the utility produces it. Only its low 8 bits survive as a process status,
    // so 301 is checked as 45 and 300 as 44.
    int exitCode;
    std::string out;
    Values changes;  ///< the registry afterwards is the registry before plus these
    std::vector<std::string> atoms;
    std::vector<std::string> requests;
    std::optional<Keys> driverKeys;  ///< what the driver received in 0x0900
    // Program path of the utility variant to run. Only the Version41 case overrides it.
    const char* tool = CFGTOOL48;
    // Writes to this location fail only around the utility's run, and the path is resolved with
    // profile 0. Setup and both snapshots are unaffected.
    std::optional<Loc> denied;  ///< a key whose writes fail while the utility runs
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Valid stored text for E and e: transmit key 1 and a single five-character key.
const std::string kText102 = TextOf(Keys{1, 1, {"abcde", "", "", ""}});
// Held in a std::string with static storage so that the c_str() pointer kept in a Case stays valid
// for the whole run. It gives the simulated adapter a record of type 0xFC02, which H reads on XP.
const std::string kSsidRecord = R"({"base": "xp", "adapters": [{"records": {"0xFC02": [9, 29252, 30313, 29285, 25934, 116]}}]})";
// A scenario whose adapter reports a different driver identity. Cases using it expect exit 5 after
// only the identity request.
const char* const kWrongIdentity = R"({"base": "xp", "adapters": [{"identity": {"major": 7, "minor": 43}}]})";
// A scenario whose card has been removed. Commands that need the driver exit 6, while H and R fall
// back to the registry and exit 0.
const char* const kRemovedCard = R"({"base": "xp", "adapters": [{"removed": true}]})";
// Expected request sequences. kIdentity is the identity query alone, and kKeyLoad is identity, the
// 0x0900 key put, then action 128.
const std::vector<std::string> kIdentity{"get 0x0826"};
const std::vector<std::string> kKeyLoad{"get 0x0826", "put 0x0900", "action 128"};

std::vector<Case> Cases() {
    const Values profiles = Profiles();
    // The same profiles with the adapter recording driver major version 6. These cases expect exit
    // 5 and no driver requests at all.
    const Values wrongMajor = With(profiles, {Dword(Loc::Adapter, "DriverMajor", 6)});
    // Rows list fields in Case's order: name, scenario, setup, args, exit code, output, changes,
    // atoms, requests, driver keys, tool, denied. For example, StoreAndLoadWrongDriver expects
    // profile 7 written even though it exits 5, and StoreAdapterKeyDeniedWritesNothing expects
    // exit 3 with no profile written either.
    return {
        // The command letter.
        {"NoArgument", nullptr, {}, {}, 1, ""},
        {"EmptyLetter", nullptr, {}, {""}, 1, ""},
        {"TwoLetters", "xp", profiles, {"EE", kText102}, 4, ""},
        {"UnknownLetter", "xp", profiles, {"Q"}, 1, ""},
        // # and @.
        {"CountNoAdapter", nullptr, {}, {"#"}, 301, "", {}, {"ONE INSTALLED"}},
        {"CountOneAdapter", "xp", {}, {"#"}, 301, "", {}, {"ONE INSTALLED"}},
        {"CountTwoAdapters", "xp-two", {}, {"#"}, 300, "", {}, {"MORE INSTALLED"}},
        {"CountRefusesArgument", "xp", {}, {"#", "1"}, 4, ""},
        {"ClientManagerAbsent", nullptr, {}, {"@"}, 100, "", {}, {"CQI INSTALLED 0"}},
        {"ClientManagerPresent", nullptr, {Text(Loc::ClientManager, "version", "3.1")}, {"@"}, 101, "", {}, {"CQI INSTALLED 1"}},
        // V.
        {"Version48", nullptr, {}, {"V"}, 0, "CFGTOOL48.EXE Variant 2, Version 7.44.46.450\n"},
        {"Version41", nullptr, {}, {"V"}, 0, "CFGTOOL41.EXE Variant 1, Version 7.44.46.450\n", {}, {}, {}, {}, CFGTOOL41},
        // E and e.
        {"StoreOtherProfile", "xp", profiles, {"E", kText102, "3"}, 0, "", {ProfileText(3, "Encryption", kText102)}},
        {"StoreCurrentProfile", "xp", profiles, {"E", kText102}, 0, "",
         {ProfileText(1, "Encryption", kText102), Text(Loc::Adapter, "Encryption", kText102)}},
        {"StoreNamelessProfile", "xp", profiles, {"E", kText102, "5"}, 3, ""},
        {"StoreProfileZero", "xp", profiles, {"E", kText102, "0"}, 4, ""},
        {"StoreShortText", "xp", profiles, {"E", kText102.substr(1)}, 4, ""},
        {"StoreNoAdapter", nullptr, {}, {"E", kText102}, 2, ""},
        {"StoreWrongStoredVersion", "xp", wrongMajor, {"E", kText102, "3"}, 5, ""},
        {"StoreVersionAsText", "xp",
         With(profiles, {Text(Loc::Adapter, "DriverMajor", "7"), Text(Loc::Adapter, "DriverMinor", "44")}),
         {"E", kText102, "3"}, 0, "", {ProfileText(3, "Encryption", kText102)}},
        {"StoreVersionMissing", "xp", With(profiles, {Gone(Loc::Adapter, "DriverMinor")}), {"E", kText102}, 5, ""},
        {"StoreAdapterKeyDeniedWritesNothing", "xp", profiles, {"E", kText102}, 3, "", {}, {}, {}, {}, CFGTOOL48,
         Loc::Adapter},
        {"StoreVeryLongText", "xp", profiles, {"E", std::string(100000, 'A')}, 4, ""},
        {"StoreAndLoad", "xp", profiles, {"e", kText102, "7"}, 0, "", {ProfileText(7, "Encryption", kText102)}, {}, kKeyLoad,
         Keys{1, 1, {"abcde", "", "", ""}}},
        {"StoreAndLoadWrongDriver", kWrongIdentity, profiles, {"e", kText102, "7"}, 5, "",
         {ProfileText(7, "Encryption", kText102)}, {}, kIdentity},
        {"StoreAndLoadRefusedByDriver", "xp", profiles, {"e", std::string(102, 'A'), "3"}, 6, "",
         {ProfileText(3, "Encryption", std::string(102, 'A'))}, {}, kKeyLoad},
        {"StoreAndLoadRemovedCard", kRemovedCard, profiles, {"e", kText102, "3"}, 6, "", {ProfileText(3, "Encryption", kText102)}},
        // H.
        {"SsidNoAdapter", nullptr, {}, {"H"}, 2, "XXXXXX"},
        {"SsidFromDriverOnXp", kSsidRecord.c_str(), profiles, {"H"}, 0, "DriverNet", {}, {}, {"get 0xFC02"}},
        {"SsidFromAdapterKeyOn2000", "2000", profiles, {"H", "0"}, 0, "AdapterNet"},
        {"SsidOfProfile", "xp", profiles, {"H", "3"}, 0, "Three"},
        {"SsidMissing", "xp", profiles, {"H", "9"}, 0, "XXXXXX"},
        {"SsidWrongStoredVersion", "xp", wrongMajor, {"H", "1"}, 5, "HomeNet"},
        {"SsidRemovedCardFallsBackToRegistry", kRemovedCard, profiles, {"H"}, 0, "AdapterNet"},
        {"SsidRefusesProfile100", "xp", profiles, {"H", "100"}, 4, ""},
        // K.
        {"KeySetNoAdapterWritesRoot", nullptr, {}, {"K", "2", "abcde", "", "0x0102030405", "x"}, 0, "",
         {RootKeys(Keys{1, 1, {"abcde", "", "\x01\x02\x03\x04\x05", ""}})}},
        {"KeySetTransmitKey1", "xp", profiles, {"K", "1", "0X41424344454647484940414243", "", "", "fghij"}, 0, "",
         {ProfileKeys(1, Keys{0, 1, {"ABCDEFGHI@ABC", "", "", "fghij"}}), AdapterKeys(Keys{0, 1, {"ABCDEFGHI@ABC", "", "", "fghij"}})}},
        {"KeySetOneCharacterKeyIsEmpty", "xp", profiles, {"K", "4", "a", "b", "c", "d"}, 0, "",
         {ProfileKeys(1, Keys{3, 1, {}}), AdapterKeys(Keys{3, 1, {}})}},
        {"KeySetSevenCharacters", "xp", profiles, {"K", "1", "abcdefg", "", "", ""}, 4, ""},
        {"KeySetNoProfile1", "xp", {}, {"K", "1", "abcde", "", "", ""}, 3, ""},
        {"KeySetRootDenied", nullptr, {}, {"K", "1", "abcde", "", "", ""}, 3, "", {}, {}, {}, {}, CFGTOOL48, Loc::Root},
        // M.
        {"MacAddress", "xp", {}, {"M"}, 0, "00601D123456", {}, {}, {"get 0x0826", "get 0xFC01"}},
        {"MacRefusesArgument", "xp", {}, {"M", "x"}, 4, "XXXXXXXXXXXX"},
        {"MacNoAdapter", nullptr, {}, {"M"}, 6, "XXXXXXXXXXXX"},
        {"MacWrongDriver", kWrongIdentity, {}, {"M"}, 5, "XXXXXXXXXXXX", {}, {}, kIdentity},
        {"MacRemovedCard", kRemovedCard, {}, {"M"}, 6, "XXXXXXXXXXXX"},
        // R.
        {"RadioOff", "xp", profiles, {"R", "0"}, 0, "", {Dword(Loc::Adapter, "DriverEnable", 0)}, {},
         {"get 0x0826", "put 0x0902", "action 128"}},
        {"RadioOnFirstCharacterCounts", "xp", profiles, {"R", "1x"}, 0, "", {Dword(Loc::Adapter, "DriverEnable", 1)}, {},
         {"get 0x0826", "put 0x0902", "action 128"}},
        {"RadioOffRemovedCard", kRemovedCard, profiles, {"R", "0"}, 0, "", {Dword(Loc::Adapter, "DriverEnable", 0)}},
        {"RadioWrongStoredVersion", "xp", wrongMajor, {"R", "0"}, 5, ""},
        {"RadioBadMode", "xp", profiles, {"R", "5"}, 4, ""},
        {"RadioReportOff", "xp", With(profiles, {Dword(Loc::Adapter, "DriverEnable", 0)}), {"R", "2"}, 200, ""},
        {"RadioReportOffAsText", "xp", With(profiles, {Text(Loc::Adapter, "DriverEnable", "0")}), {"R", "2"}, 200, ""},
        {"RadioReportMissing", "xp", With(profiles, {Gone(Loc::Adapter, "DriverEnable")}), {"R", "2"}, 201, ""},
        {"RadioNoAdapter", nullptr, {}, {"R", "2"}, 2, ""},
        // W and w.
        {"Key1LowestProfile", "xp", profiles, {"W", "abcde"}, 0, "",
         {ProfileKeys(1, Keys{0, 1, {"abcde", "key22", "", "0123456789abc"}}),
          AdapterKeys(Keys{0, 1, {"abcde", "key22", "", "0123456789abc"}})},
         {}, kKeyLoad, Keys{0, 1, {"abcde", "", "", ""}}},
        {"Key1NumberBeforeName", "xp", profiles, {"W", "ABCDEFGHIJKLM", "7"}, 0, "",
         {ProfileKeys(7, Keys{0, 1, {"ABCDEFGHIJKLM", "OFFICEKEY1234", "", "off44"}})},
         {}, kKeyLoad, Keys{0, 1, {"ABCDEFGHIJKLM", "", "", ""}}},
        {"Key1ByName", "xp", profiles, {"W", "zyxwv", "Office"}, 0, "",
         {ProfileKeys(7, Keys{0, 1, {"zyxwv", "OFFICEKEY1234", "", "off44"}})}, {}, kKeyLoad,
         Keys{0, 1, {"zyxwv", "", "", ""}}},
        {"Key1HexDigits", "xp", profiles, {"w", "0102030405060708090a0B0c0D", "3"}, 0, "",
         {ProfileKeys(3, Keys{0, 1, {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", "", "33333", ""}})},
         {}, kKeyLoad, Keys{0, 1, {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d", "", "", ""}}},
        {"Key1NoProfilesUsesAdapterKey", "xp", {Text(Loc::Adapter, "Encryption", TextOf(kOfficeKeys))}, {"W", "abcde"}, 0, "",
         {AdapterKeys(Keys{0, 1, {"abcde", "OFFICEKEY1234", "", "off44"}})}, {}, kKeyLoad, Keys{0, 1, {"abcde", "", "", ""}}},
        {"Key1UnknownName", "xp", profiles, {"W", "abcde", "Nobody"}, 4, ""},
        {"Key1SixCharacters", "xp", profiles, {"W", "abcdef"}, 4, ""},
        {"Key1NotHex", "xp", profiles, {"w", "01234g6789"}, 4, ""},
        {"Key1MissingProfile", "xp", profiles, {"W", "abcde", "9"}, 3, "", {}, {}, kIdentity},
        {"Key1StoredTextInvalid", "xp", With(profiles, {ProfileText(7, "Encryption", "short")}), {"W", "abcde", "7"}, 3, "",
         {}, {}, kIdentity},
        {"Key1StoredTextWithoutTag", "xp", With(profiles, {ProfileText(7, "Encryption", std::string(102, 'A'))}),
         {"W", "abcde", "7"}, 3, "", {}, {}, kIdentity},
        {"Key1NoAdapter", nullptr, {}, {"W", "abcde"}, 2, ""},
        {"Key1WrongStoredVersion", "xp", wrongMajor, {"W", "abcde"}, 5, ""},
        {"Key1WrongDriver", kWrongIdentity, profiles, {"W", "abcde"}, 5, "", {}, {}, kIdentity},
        {"Key1RemovedCard", kRemovedCard, profiles, {"w", "0102030405"}, 6, ""},
    };
}

class Program : public testing::TestWithParam<Case> {};

// Each case gets a fresh machine directory and runs in order: optional simulator, setup, baseline
// snapshot, the utility run, then checks of output, registry changes, atoms and the driver trace.
TEST_P(Program, AnswersAndChangesExactlyWhatItShould) {
    const Case& c = GetParam();
    testsupport::TempMachine machine;
    std::optional<Daemon> daemon;
    if (c.scenario != nullptr) {
        std::string scenario = c.scenario;
        // An inline JSON scenario is written to a file in the machine directory and passed by
        // path. Any other string names a built-in scenario.
        if (scenario.front() == '{') {
            const auto file = machine.path() / "scenario.json";
            std::ofstream(file) << scenario;
            scenario = file.string();
        }
        daemon.emplace(WLSIMD, std::vector<std::string>{"--machine", machine.path().string(), "--scenario", scenario},
                       machine.path());
        ASSERT_TRUE(daemon->Ready()) << "wlsimd did not get ready: " << daemon->ReadyLine();
    }
    GetOSType(nullptr);
    // The adapter key is looked up only after the simulator is ready, because Loc::Adapter values
    // resolve against it. With no adapter it is empty.
    const std::string adapterKey = AnyAdapterInstalled(DeviceIdList) ? DriverKeyPath() : "";
    for (const Value& v : c.setup) Apply(v, adapterKey);
    // The baseline is taken after setup, so only what the utility itself writes or deletes counts
    // as a change.
    const Snapshot before = TakeSnapshot();

    if (c.denied) {
        // Write denial is switched on only for the run and switched off again straight after. A
        // failed switch stops the case before anything else is checked.
        ASSERT_EQ(platform::DenyRegistryWrites(PathOf(*c.denied, 0, adapterKey), true), 0);
    }
    std::vector<std::string> argv{c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testsupport::ProgramResult run = testsupport::RunProgram(argv);
    if (c.denied) {
        ASSERT_EQ(platform::DenyRegistryWrites(PathOf(*c.denied, 0, adapterKey), false), 0);
    }
    // Statuses run from 0 to 255, so the expected code is masked: 201 stays 201 and 301 becomes
    // 45.
    EXPECT_EQ(run.exitCode, c.exitCode & 0xFF);
    EXPECT_EQ(run.out, c.out);
    // No case expects anything on standard error.
    EXPECT_EQ(run.err, "");

    // The registry afterwards: before plus the expected changes, nothing else.
    Snapshot expected = before;
    Snapshot after = TakeSnapshot();
    for (const Value& v : c.changes) {
        const std::string id = Lower(PathOf(v, adapterKey) + "|" + v.name);
        switch (v.kind) {
            // A REG_SZ value as the snapshot holds it: the text followed by one zero byte.
            case Value::Kind::Text: expected[id] = Stored{win::REG_SZ, v.text + std::string(1, '\0')}; break;
            case Value::Kind::Dword: {
                std::string bytes(4, '\0');
                std::memcpy(bytes.data(), &v.number, 4);
                expected[id] = Stored{win::REG_DWORD, bytes};
                break;
            }
            case Value::Kind::KeyText: {
                const auto it = after.find(id);
                ASSERT_NE(it, after.end()) << id << " missing";
                EXPECT_EQ(it->second.type, win::REG_SZ) << id;
                const std::string& bytes = it->second.bytes;
                // Key text is checked by cutting the stored string at its first zero, decoding it
                // and comparing the block, so any text that decodes to the expected block passes.
                EXPECT_EQ(CompareKeyText(std::string_view(bytes).substr(0, bytes.find('\0')), v.keys), "") << id;
                // The stored value then becomes the expectation, so the byte comparison below
                // accepts it.
                expected[id] = it->second;
                break;
            }
            case Value::Kind::Gone: expected.erase(id); break;
        }
    }
    // Two passes: every value present afterwards must be expected with the same type and bytes,
    // and every expected value must be present.
    for (const auto& [id, value] : after) {
        const auto it = expected.find(id);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected value " << id << " = " << Describe(value);
        } else if (!(it->second == value)) {
            ADD_FAILURE() << id << " is " << Describe(value) << ", expected " << Describe(it->second);
        }
    }
    for (const auto& [id, value] : expected) {
        if (after.count(id) == 0) ADD_FAILURE() << "missing value " << id << " = " << Describe(value);
    }

    // The global atoms must equal the case's list exactly and in order. Most cases expect none.
    std::vector<std::string> atoms;
    for (const auto& a : platform::ListAtoms()) atoms.push_back(a.name);
    EXPECT_EQ(atoms, c.atoms);

    // The trace is read while the simulator still runs, before Stop, whose exit status must be 0.
    if (daemon) {
        const testsupport::ProgramResult trace = testsupport::RunProgram({WLSIM, "trace"});
        ASSERT_EQ(trace.exitCode, 0) << trace.err;
        const TraceSummary t = Summarise(trace.out);
        EXPECT_EQ(t.requests, c.requests);
        // Every connect in the trace must be matched by a disconnect.
        EXPECT_EQ(t.connects, t.disconnects) << "a driver connection was left open";
        if (c.driverKeys) {
            ASSERT_TRUE(t.keyText.has_value());
            EXPECT_EQ(CompareKeyText(*t.keyText, *c.driverKeys), "");
        }
        EXPECT_EQ(daemon->Stop(), 0);
    } else {
        // Without this check, a case listing driver requests but no scenario would pass unchecked.
        EXPECT_TRUE(c.requests.empty()) << "a case with driver requests needs a scenario";
    }
}

// Each case's name becomes its test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Program, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regtool_test
