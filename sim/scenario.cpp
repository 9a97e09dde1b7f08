// Scenarios: the built-in ones and the JSON form.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/sim.h"

namespace sim {
namespace {

using nlohmann::json;

// Builds one access point from positional values; beaconInterval and inRange keep the AccessPoint
// defaults (100 and true).
AccessPoint Ap(std::string ssid, std::array<std::uint8_t, 6> bssid, int channel, int signal, int noise,
               std::uint16_t capability, std::string name) {
    AccessPoint ap;
    ap.ssid = std::move(ssid);
    ap.bssid = bssid;
    ap.channel = channel;
    ap.signal = signal;
    ap.noise = noise;
    ap.capability = capability;
    ap.linkTestName = std::move(name);
    return ap;
}

// The radio world every built-in scenario starts with: two access points sharing one SSID on
// channels 1 and 6, a guest network flagged 0x0011 (ESS plus privacy by the capability bits in
// sim.h), a hidden network with an empty SSID, and an IBSS (0x0002) whose empty link-test name
// means no link-test answer. The five BSSIDs differ, as Parse demands of a JSON list.
std::vector<AccessPoint> DefaultWorld() {
    return {
        Ap("Skyvane-Office", {0x00, 0x60, 0x1D, 0xA0, 0x00, 0x01}, 1, 120, 40, 0x0001, "Office-AP-North"),
        Ap("Skyvane-Office", {0x00, 0x60, 0x1D, 0xA0, 0x00, 0x02}, 6, 95, 42, 0x0001, "Office-AP-South"),
        Ap("Guest", {0x00, 0x02, 0x2D, 0xB0, 0x00, 0x03}, 11, 80, 45, 0x0011, "Guest-AP"),
        Ap("", {0x00, 0x02, 0x2D, 0xC0, 0x00, 0x04}, 6, 70, 44, 0x0011, "Lab-AP"),
        Ap("PartyNet", {0x02, 0x1C, 0x7E, 0x00, 0x00, 0x05}, 3, 60, 47, 0x0002, ""),
    };
}

// Fills the last two digits of a fixed GUID with n folded into 0..99, so negative or large n still
// prints two digits: n = 1 gives "...1C01", n = -1 gives (-1 % 100 + 100) % 100 = 99, and n = 101
// gives 01.
std::string Guid(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C%02d}", (n % 100 + 100) % 100);
    return buf;
}

// Starts from the AdapterSpec defaults and changes only what the OS kind needs; n is the adapter's
// position. The MAC's last byte becomes 0x56 + n, so position 1 gets 0x57 and adapters at
// different positions get different MACs.
AdapterSpec DefaultAdapter(OsKind kind, int n) {
    AdapterSpec a;
    a.mac[5] = static_cast<std::uint8_t>(0x56 + n);
    switch (kind) {
    case OsKind::Win95:
        a.driverVariant = 41;
        a.identity = {41, 1, 7, 44};
        a.supportedRange = {0, 3, 41, 1, 2};
        a.instance = "0";
        a.classInstance = "000" + std::to_string(n);
        a.vxdFiles = {"WUSKV41.VXD"};
        break;
    // Win98 keeps the default driver variant 48, identity and range; only the 9x naming fields are
    // set.
    case OsKind::Win98:
        a.instance = "0";
        a.classInstance = "000" + std::to_string(n);
        a.vxdFiles = {"WUSKV48.VXD"};
        break;
    // NT 4 driver instances count from 1, so position 0 becomes instance 1.
    case OsKind::WinNT4:
        a.driverVariant = 52;
        a.identity = {52, 1, 7, 44};
        a.supportedRange = {0, 3, 52, 1, 2};
        a.nt4Instance = n + 1;
        break;
    case OsKind::Win2000:
    case OsKind::WinXP:
        a.instance = std::to_string(n + 1);
        // Class instances on 2000/XP begin at 0007: position 0 gives "0007", position 2 gives
        // "0009".
        a.classInstance = "000" + std::to_string(7 + n);
        a.netCfgInstanceId = Guid(n + 1);
        break;
    }
    return a;
}

// Gives the version, the default radio world and one adapter of the version's kind at position 0;
// computerName and scanDelayMs keep the Scenario defaults.
Scenario Base(const std::string& name, WindowsVersion v) {
    Scenario s;
    s.name = name;
    s.windows = std::move(v);
    s.accessPoints = DefaultWorld();
    s.adapters.push_back(DefaultAdapter(KindOf(s.windows), 0));
    return s;
}

// Fields in order: platform (1 = 9x, 2 = NT), major, minor, build, csd.
const WindowsVersion kXp{2, 5, 1, 2600, "Service Pack 2"};
const WindowsVersion k2000{2, 5, 0, 2195, "Service Pack 4"};
const WindowsVersion kNt4{2, 4, 0, 1381, "Service Pack 6"};
const WindowsVersion k98{1, 4, 10, 2222, " A "};
const WindowsVersion k95{1, 4, 0, 1111, " B "};

// Maps a built-in name to its scenario, or nullopt for any other text; the names checked are those
// BuiltinScenarioNames lists, in the same order. The variants start from Base and then change
// adapter 0 or add a second adapter.
std::optional<Scenario> Builtin(const std::string& name) {
    if (name == "xp") return Base(name, kXp);
    if (name == "2000") return Base(name, k2000);
    if (name == "nt4") return Base(name, kNt4);
    if (name == "98") return Base(name, k98);
    if (name == "95") return Base(name, k95);
    if (name == "xp-usb") {
        Scenario s = Base(name, kXp);
        AdapterSpec& a = s.adapters[0];
        a.bus = Bus::Usb;
        a.identifier = "VID_1A2B&PID_3C4D";
        a.instance = "5&1F2E3D4C&0&2";
        a.deviceDesc = a.driverDesc = "Skyvane Air SV-410 Wireless USB Adapter";
        return s;
    }
    if (name == "xp-pci") {
        Scenario s = Base(name, kXp);
        AdapterSpec& a = s.adapters[0];
        a.bus = Bus::Pci;
        a.identifier = "VEN_1A2B&DEV_3C4D&SUBSYS_00011A2B&REV_01";
        a.instance = "4&2B8C5D1&0&10F0";
        a.deviceDesc = a.driverDesc = "Skyvane Air SV-410 Wireless PCI Adapter";
        return s;
    }
    // The added adapter is built for position 1, so its MAC, instance, class instance and GUID
    // differ from the first adapter's.
    if (name == "xp-two") {
        Scenario s = Base(name, kXp);
        s.adapters.push_back(DefaultAdapter(OsKind::WinXP, 1));
        return s;
    }
    if (name == "nt4-two") {
        Scenario s = Base(name, kNt4);
        s.adapters.push_back(DefaultAdapter(OsKind::WinNT4, 2));  // instance 3
        return s;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// JSON reading with errors of the form "origin: field: what is wrong".

struct ParseError {
    // Dotted path of the offending field, e.g. "adapters[0].mac"; ParseScenario adds the origin in
    // front.
    std::string field;
    std::string what;
};

// Reads one JSON object: each typed getter leaves its output untouched when the key is absent, so
// values already in the output act as defaults, and every key asked about through Has is
// remembered so Finish can reject the rest as unknown. j_ is a reference, so a Reader must not
// outlive the JSON it reads.
class Reader {
public:
    // An empty path marks the top level, which errors show as "(top)".
    Reader(const json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) throw ParseError{path_.empty() ? "(top)" : path_, "must be an object"};
    }
    std::string Field(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    // Marks the key as known even when it is absent; At marks nothing, so callers read a key with
    // At only after Has.
    bool Has(const std::string& key) {
        seen_.insert(key);
        return j_.contains(key);
    }
    const json& At(const std::string& key) const { return j_.at(key); }

    // The range must fit T, as it does at every call in this file.
    template <typename T>
    void Int(const std::string& key, T& out, long long low, long long high) {
        if (!Has(key)) return;
        const json& v = j_.at(key);
        if (!v.is_number_integer()) throw ParseError{Field(key), "must be a whole number"};
        long long x = v.get<long long>();
        // An unsigned value beyond the range of long long cannot be held in x, so it is compared
        // as unsigned first and reported out of range, e.g. 18446744073709551615 against high
        // 65535.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(high)) {
            throw ParseError{Field(key), "must be between " + std::to_string(low) + " and " + std::to_string(high)};
        }
        if (x < low || x > high) {
            throw ParseError{Field(key), "must be between " + std::to_string(low) + " and " + std::to_string(high)};
        }
        // x lies within [low, high] here, so the cast cannot wrap.
        out = static_cast<T>(x);
    }
    void Bool(const std::string& key, bool& out) {
        if (!Has(key)) return;
        if (!j_.at(key).is_boolean()) throw ParseError{Field(key), "must be true or false"};
        out = j_.at(key).get<bool>();
    }
    // maxLen counts bytes, not characters; a text with an embedded NUL is refused.
    void String(const std::string& key, std::string& out, std::size_t maxLen) {
        if (!Has(key)) return;
        if (!j_.at(key).is_string()) throw ParseError{Field(key), "must be a text"};
        std::string v = j_.at(key).get<std::string>();
        if (v.size() > maxLen) throw ParseError{Field(key), "longer than " + std::to_string(maxLen) + " bytes"};
        if (v.find('\0') != std::string::npos) throw ParseError{Field(key), "contains a NUL"};
        out = std::move(v);
    }
    // Meant to run after every Has call; the first key never asked about is reported as "unknown
    // field".
    void Finish() const {
        for (auto it = j_.begin(); it != j_.end(); ++it) {
            if (seen_.count(it.key()) == 0) throw ParseError{Field(it.key()), "unknown field"};
        }
    }

private:
    const json& j_;
    std::string path_;
    std::set<std::string> seen_;
};

// Accepts exactly 17 characters: six pairs of hex digits, each of the first five followed by ':'
// or '-'. Each separator is checked on its own, so mixed separators pass. "00:60:1D:12:34:56"
// gives byte 2 from "1D" = 29.
std::array<std::uint8_t, 6> ParseMac(const json& v, const std::string& field) {
    if (!v.is_string()) throw ParseError{field, "must be a text like \"00:60:1D:12:34:56\""};
    std::string s = v.get<std::string>();
    std::array<std::uint8_t, 6> mac{};
    if (s.size() != 17) throw ParseError{field, "must be six hex bytes like \"00:60:1D:12:34:56\""};
    for (int i = 0; i < 6; ++i) {
        char hi = s[i * 3], lo = s[i * 3 + 1];
        if (!std::isxdigit(static_cast<unsigned char>(hi)) || !std::isxdigit(static_cast<unsigned char>(lo)) ||
            (i < 5 && s[i * 3 + 2] != ':' && s[i * 3 + 2] != '-')) {
            throw ParseError{field, "must be six hex bytes like \"00:60:1D:12:34:56\""};
        }
        // Both characters are known hex digits here, so stoi cannot throw.
        mac[i] = static_cast<std::uint8_t>(std::stoi(s.substr(i * 3, 2), nullptr, 16));
    }
    return mac;
}

// Upper-case with colons; 18 bytes hold the 17 characters and the terminator. ParseMac accepts
// this output.
std::string MacText(const std::array<std::uint8_t, 6>& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// A name that becomes part of a registry path or a device name.
void CheckName(const std::string& v, const std::string& field, bool allowEmpty) {
    // Refuses backslash, slash, bytes below 0x20 and 0x7F; bytes from 0x80 up pass. Empty is
    // refused unless allowEmpty.
    if (v.empty() && !allowEmpty) throw ParseError{field, "must not be empty"};
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || u < 0x20 || u == 0x7F) {
            throw ParseError{field, "must not contain a backslash, a slash or control characters"};
        }
    }
    if (v == "." || v == "..") throw ParseError{field, "must not be \".\" or \"..\""};
}

// Compares against the braced 38-character shape position by position: 'X' positions take a hex
// digit of either case, every other position must match exactly. A wrong length fails without
// entering the loop.
void CheckGuid(const std::string& v, const std::string& field) {
    static const char* shape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    bool ok = v.size() == 38;
    for (std::size_t i = 0; ok && i < v.size(); ++i) {
        ok = shape[i] == 'X' ? std::isxdigit(static_cast<unsigned char>(v[i])) != 0 : v[i] == shape[i];
    }
    if (!ok) throw ParseError{field, "must be a GUID like \"{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C01}\""};
}

// An 8.3-style name: one to eight letters, digits or underscores before the first dot, then
// exactly three characters that upper-case to "VXD". "wuskv48.vxd" passes and is stored as
// written; "A.B.VXD" fails because more than three characters follow the first dot.
void CheckVxd(const std::string& v, const std::string& field) {
    std::size_t dot = v.find('.');
    bool ok = dot != std::string::npos && dot >= 1 && dot <= 8 && v.size() == dot + 4;
    for (std::size_t i = 0; ok && i < dot; ++i) ok = std::isalnum(static_cast<unsigned char>(v[i])) || v[i] == '_';
    if (ok) {
        std::string ext = v.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ok = ext == "VXD";
    }
    if (!ok) throw ParseError{field, "must be a file name like \"WUSKV48.VXD\""};
}

// Turns a records key into a record type: "0x" or "0X" followed by one to four hex digits, e.g.
// "0xFD02" gives 0xFD02. A throwing stoul, trailing characters (used short of the rest) or a value
// above 0xFFFF all give the same error.
std::uint16_t ParseType(const std::string& key, const std::string& field) {
    std::size_t used = 0;
    unsigned long v = 0;
    bool ok = key.size() > 2 && key.size() <= 6 && (key.rfind("0x", 0) == 0 || key.rfind("0X", 0) == 0);
    if (ok) {
        try {
            v = std::stoul(key.substr(2), &used, 16);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok || used != key.size() - 2 || v > 0xFFFF) throw ParseError{field, "record types are written like \"0xFD02\""};
    return static_cast<std::uint16_t>(v);
}

// Overrides only the fields present in j on top of id and rejects unknown keys; ParseRange works
// the same way.
Identity ParseIdentity(const json& j, const std::string& path, Identity id) {
    Reader r(j, path);
    r.Int("componentId", id.componentId, 0, 65535);
    r.Int("variant", id.variant, 0, 65535);
    r.Int("major", id.major, 0, 65535);
    r.Int("minor", id.minor, 0, 65535);
    r.Finish();
    return id;
}

Range ParseRange(const json& j, const std::string& path, Range rg) {
    Reader r(j, path);
    r.Int("role", rg.role, 0, 65535);
    r.Int("id", rg.id, 0, 65535);
    r.Int("variant", rg.variant, 0, 65535);
    r.Int("bottom", rg.bottom, 0, 65535);
    r.Int("top", rg.top, 0, 65535);
    r.Finish();
    return rg;
}

// Applies an adapter object on top of a; Parse passes the default adapter for the OS kind and
// position. Checks run in field order, so the first bad field is the one reported.
AdapterSpec ParseAdapter(const json& j, const std::string& path, AdapterSpec a) {
    Reader r(j, path);
    if (r.Has("bus")) {
        const json& v = r.At("bus");
        // A non-string bus becomes "" and falls into the error branch.
        std::string b = v.is_string() ? v.get<std::string>() : "";
        if (b == "pccard") {
            a.bus = Bus::PcCard;
        } else if (b == "usb") {
            a.bus = Bus::Usb;
        } else if (b == "pci") {
            a.bus = Bus::Pci;
        } else {
            throw ParseError{r.Field("bus"), "must be \"pccard\", \"usb\" or \"pci\""};
        }
    }
    r.String("identifier", a.identifier, 200);
    // Checked even when the key is absent, so the default identifier must pass the same rule.
    CheckName(a.identifier, r.Field("identifier"), false);
    r.String("instance", a.instance, 100);
    CheckName(a.instance, r.Field("instance"), true);
    r.String("classInstance", a.classInstance, 4);
    // The four-digit rule also applies to a classInstance kept from the default when the key is
    // absent.
    if (!a.classInstance.empty()) {
        bool ok = a.classInstance.size() == 4;
        for (char c : a.classInstance) ok = ok && std::isdigit(static_cast<unsigned char>(c));
        if (!ok) throw ParseError{r.Field("classInstance"), "must be four digits like \"0007\""};
    }
    r.Int("nt4Instance", a.nt4Instance, 1, 9);
    if (r.Has("mac")) a.mac = ParseMac(r.At("mac"), r.Field("mac"));
    r.String("netCfgInstanceId", a.netCfgInstanceId, 38);
    // An empty GUID is not checked; the 95, 98 and NT 4 defaults have none.
    if (!a.netCfgInstanceId.empty()) CheckGuid(a.netCfgInstanceId, r.Field("netCfgInstanceId"));
    r.String("deviceDesc", a.deviceDesc, 258);
    r.String("friendlyName", a.friendlyName, 258);
    r.String("driverDesc", a.driverDesc, 258);
    r.String("vendorDescription", a.vendorDescription, 258);
    r.Int("driverVariant", a.driverVariant, 0, 0xFFFFFFFFll);
    r.Int("driverMajor", a.driverMajor, 0, 0xFFFFFFFFll);
    r.Int("driverMinor", a.driverMinor, 0, 0xFFFFFFFFll);
    // Set only when the key is present, so an absent key leaves numbersAsText unset and the
    // OS-kind default applies.
    if (r.Has("numbersAsText")) {
        bool b = false;
        r.Bool("numbersAsText", b);
        a.numbersAsText = b;
    }
    if (r.Has("identity")) a.identity = ParseIdentity(r.At("identity"), r.Field("identity"), a.identity);
    if (r.Has("supportedRange")) {
        a.supportedRange = ParseRange(r.At("supportedRange"), r.Field("supportedRange"), a.supportedRange);
    }
    // A given list replaces the default files entirely; an empty list is accepted and clears them.
    if (r.Has("vxdFiles")) {
        const json& v = r.At("vxdFiles");
        if (!v.is_array() || v.size() > 4) throw ParseError{r.Field("vxdFiles"), "must be a list of up to 4 file names"};
        a.vxdFiles.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string f = r.Field("vxdFiles") + "[" + std::to_string(i) + "]";
            if (!v[i].is_string()) throw ParseError{f, "must be a text"};
            CheckVxd(v[i].get<std::string>(), f);
            a.vxdFiles.push_back(v[i].get<std::string>());
        }
    }
    // Each key is a hex record type and each value at most 4096 words, the data part of
    // kMaxRecordLength. Types not named keep the words a already had.
    if (r.Has("records")) {
        const json& v = r.At("records");
        if (!v.is_object()) throw ParseError{r.Field("records"), "must be an object of record type to words"};
        for (auto it = v.begin(); it != v.end(); ++it) {
            std::string f = r.Field("records") + "." + it.key();
            std::uint16_t type = ParseType(it.key(), f);
            if (!it.value().is_array() || it.value().size() > 4096) {
                throw ParseError{f, "must be a list of at most 4096 words"};
            }
            std::vector<std::uint16_t> words;
            for (const json& w : it.value()) {
                if (!w.is_number_integer() || w.get<long long>() < 0 || w.get<long long>() > 65535) {
                    throw ParseError{f, "words must be whole numbers from 0 to 65535"};
                }
                words.push_back(static_cast<std::uint16_t>(w.get<long long>()));
            }
            // Keys differing only in letter case name the same type; with nlohmann's default
            // sorted object the later key wins, e.g. "0xfd02" over "0xFD02".
            a.records[type] = std::move(words);
        }
    }
    r.Int("busyConnects", a.busyConnects, 0, 100000);
    r.Bool("zeroContext", a.zeroContext);
    r.Bool("removed", a.removed);
    if (r.Has("missingValues")) {
        const json& v = r.At("missingValues");
        if (!v.is_array()) throw ParseError{r.Field("missingValues"), "must be a list of value names"};
        a.missingValues.clear();
        for (const json& n : v) {
            if (!n.is_string() || n.get<std::string>().empty()) {
                throw ParseError{r.Field("missingValues"), "must be a list of value names"};
            }
            a.missingValues.push_back(n.get<std::string>());
        }
    }
    // Listed faults are switched on; unlisted ones keep their earlier value, which from
    // DefaultAdapter is off. Naming a fault twice is harmless.
    if (r.Has("faults")) {
        const json& v = r.At("faults");
        if (!v.is_array()) throw ParseError{r.Field("faults"), "must be a list of fault names"};
        for (const json& n : v) {
            bool* flag = n.is_string() ? FaultFlag(a.faults, n.get<std::string>()) : nullptr;
            if (flag == nullptr) {
                std::string names;
                // The error lists every known fault name, comma separated; n.dump() shows the
                // offending value as JSON, quotes included for a text.
                for (const std::string& x : Simulator::FaultNames()) names += (names.empty() ? "" : ", ") + x;
                throw ParseError{r.Field("faults"), "unknown fault " + n.dump() + " (known: " + names + ")"};
            }
            *flag = true;
        }
    }
    r.Finish();
    return a;
}

// Starts from the AccessPoint defaults; only bssid is required, and its error names the missing
// field.
AccessPoint ParseAccessPoint(const json& j, const std::string& path) {
    Reader r(j, path);
    AccessPoint ap;
    r.String("ssid", ap.ssid, 32);
    if (!r.Has("bssid")) throw ParseError{r.Field("bssid"), "is required"};
    ap.bssid = ParseMac(r.At("bssid"), r.Field("bssid"));
    r.Int("channel", ap.channel, 1, 14);
    r.Int("signal", ap.signal, 0, 255);
    r.Int("noise", ap.noise, 0, 255);
    r.Int("beaconInterval", ap.beaconInterval, 1, 65535);
    r.Int("capability", ap.capability, 0, 65535);
    r.String("linkTestName", ap.linkTestName, 32);
    r.Bool("inRange", ap.inRange);
    r.Finish();
    return ap;
}

// Builds a scenario in layers: a built-in base or the plain XP one, then name, Windows version,
// computer name and scan delay, then adapters and access points, then uniqueness checks across
// adapters. Errors carry the field path without the origin, which ParseScenario adds.
Scenario Parse(const json& j, const std::string& origin) {
    Reader r(j, "");
    Scenario s;
    if (r.Has("base")) {
        const json& b = r.At("base");
        auto base = b.is_string() ? Builtin(b.get<std::string>()) : std::nullopt;
        if (!base) throw ParseError{"base", "must name a built-in scenario"};
        s = *base;
    } else {
        s = Base("", kXp);
    }
    // The origin names the scenario unless the JSON gives "name".
    s.name = origin;
    // Taken before "windows" is read, so a change of OS kind can be detected below.
    const OsKind baseKind = KindOf(s.windows);
    r.String("name", s.name, 100);
    if (r.Has("windows")) {
        Reader w(r.At("windows"), "windows");
        if (w.Has("platform")) {
            const json& p = w.At("platform");
            // Accepts either the text or the matching platform number.
            if (p == "9x" || p == 1) {
                s.windows.platform = 1;
            } else if (p == "nt" || p == 2) {
                s.windows.platform = 2;
            } else {
                throw ParseError{"windows.platform", "must be \"9x\" or \"nt\""};
            }
        }
        w.Int("major", s.windows.major, 3, 99);
        w.Int("minor", s.windows.minor, 0, 99);
        w.Int("build", s.windows.build, 0, 65535);
        w.String("csd", s.windows.csd, 127);
        w.Finish();
    }
    r.String("computerName", s.computerName, 15);
    // Catches an explicit empty text, which String accepts.
    if (s.computerName.empty()) throw ParseError{"computerName", "must not be empty"};
    CheckName(s.computerName, "computerName", false);
    r.Int("scanDelayMs", s.scanDelayMs, 0, 60000);
    const OsKind kind = KindOf(s.windows);
    // When the version changes the OS kind and no adapters are given, the base adapters are
    // rebuilt for the new kind, keeping their count: base "xp-two" with a 9x version gives two 9x
    // default adapters, dropping the base's own adapter settings.
    if (!j.contains("adapters") && kind != baseKind) {
        std::size_t n = s.adapters.size();
        s.adapters.clear();
        for (std::size_t i = 0; i < n; ++i) s.adapters.push_back(DefaultAdapter(kind, static_cast<int>(i)));
    }
    // Each listed adapter is parsed on top of the default for the current kind and its position,
    // not on the base's adapter, so a base such as "xp-usb" loses its USB settings once adapters
    // are given.
    if (r.Has("adapters")) {
        const json& v = r.At("adapters");
        if (!v.is_array() || v.size() > 9) throw ParseError{"adapters", "must be a list of at most 9 adapters"};
        s.adapters.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
            s.adapters.push_back(ParseAdapter(v[i], "adapters[" + std::to_string(i) + "]",
                                              DefaultAdapter(kind, static_cast<int>(i))));
        }
    }
    // On NT 4 nt4Instance must differ between adapters, and on 2000/XP each non-empty
    // netCfgInstanceId must; empty GUIDs may repeat. A repeat is reported at the later adapter's
    // index.
    std::set<int> nt4;
    std::set<std::string> guids;
    for (std::size_t i = 0; i < s.adapters.size(); ++i) {
        const AdapterSpec& a = s.adapters[i];
        std::string f = "adapters[" + std::to_string(i) + "]";
        if (kind == OsKind::WinNT4 && !nt4.insert(a.nt4Instance).second) {
            throw ParseError{f + ".nt4Instance", "used by two adapters"};
        }
        if ((kind == OsKind::Win2000 || kind == OsKind::WinXP) && !a.netCfgInstanceId.empty() &&
            !guids.insert(a.netCfgInstanceId).second) {
            throw ParseError{f + ".netCfgInstanceId", "used by two adapters"};
        }
    }
    if (r.Has("accessPoints")) {
        const json& v = r.At("accessPoints");
        if (!v.is_array() || v.size() > 64) throw ParseError{"accessPoints", "must be a list of at most 64 access points"};
        s.accessPoints.clear();
        // std::array compares element by element, so it can key a set; a repeated BSSID is
        // reported at its second occurrence.
        std::set<std::array<std::uint8_t, 6>> seen;
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::string f = "accessPoints[" + std::to_string(i) + "]";
            s.accessPoints.push_back(ParseAccessPoint(v[i], f));
            if (!seen.insert(s.accessPoints.back().bssid).second) throw ParseError{f + ".bssid", "used twice"};
        }
    }
    // Unknown top-level keys are reported only after every other check has passed.
    r.Finish();
    return s;
}

}  // namespace

// Parses a standalone access point; field paths start with "accessPoint". ParseError does not
// derive from std::exception, so it needs its own catch; the std::exception branch covers
// malformed JSON and other library errors.
std::optional<AccessPoint> ParseAccessPoint(std::string_view text, std::string* error) {
    try {
        json j = json::parse(text.begin(), text.end());
        return ParseAccessPoint(j, "accessPoint");
    } catch (const ParseError& e) {
        if (error) *error = e.field + ": " + e.what;
    } catch (const std::exception& e) {
        if (error) *error = std::string("not valid JSON: ") + e.what();
    }
    return std::nullopt;
}

// Reuses ParseMac by wrapping the text in a JSON string; any format error gives nullopt.
std::optional<std::array<std::uint8_t, 6>> ParseMacText(std::string_view text) {
    try {
        return ParseMac(json(std::string(text)), "mac");
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

// Same names, in the same order, as Builtin checks.
std::vector<std::string> BuiltinScenarioNames() {
    return {"xp", "2000", "nt4", "98", "95", "xp-usb", "xp-pci", "xp-two", "nt4-two"};
}

// Errors read "origin: field: what"; JSON syntax and other library errors are reported against
// "(file)". json::exception must be caught before std::exception, from which it derives, or the
// "not valid JSON" wording would be lost.
std::optional<Scenario> ParseScenario(std::string_view text, const std::string& origin, std::string* error) {
    try {
        json j = json::parse(text.begin(), text.end());
        return Parse(j, origin);
    } catch (const ParseError& e) {
        if (error) *error = origin + ": " + e.field + ": " + e.what;
    } catch (const json::exception& e) {
        if (error) *error = origin + ": (file): not valid JSON: " + e.what();
    } catch (const std::exception& e) {
        if (error) *error = origin + ": (file): " + e.what();
    }
    return std::nullopt;
}

// Built-in names win, so a file named like "xp" is never read. Otherwise the file is read whole in
// binary mode and refused above 1u << 20 = 1048576 bytes, measured after reading.
std::optional<Scenario> LoadScenario(const std::string& nameOrPath, std::string* error) {
    if (auto s = Builtin(nameOrPath)) return s;
    std::ifstream in(nameOrPath, std::ios::binary);
    if (!in) {
        if (error) *error = nameOrPath + ": (file): no such built-in scenario or readable file";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > (1u << 20)) {
        if (error) *error = nameOrPath + ": (file): larger than 1 MB";
        return std::nullopt;
    }
    return ParseScenario(text.str(), nameOrPath, error);
}

// Writes every field, defaults included, and no "base" key, so reading it back relies on no
// built-in value.
std::string ScenarioToJson(const Scenario& s) {
    json j;
    j["name"] = s.name;
    j["windows"] = {{"platform", s.windows.platform == 1 ? "9x" : "nt"},
                    {"major", s.windows.major},
                    {"minor", s.windows.minor},
                    {"build", s.windows.build},
                    {"csd", s.windows.csd}};
    j["computerName"] = s.computerName;
    j["scanDelayMs"] = s.scanDelayMs;
    j["adapters"] = json::array();
    for (const AdapterSpec& a : s.adapters) {
        json x;
        x["bus"] = a.bus == Bus::Usb ? "usb" : a.bus == Bus::Pci ? "pci" : "pccard";
        x["identifier"] = a.identifier;
        x["instance"] = a.instance;
        x["classInstance"] = a.classInstance;
        x["nt4Instance"] = a.nt4Instance;
        x["mac"] = MacText(a.mac);
        x["netCfgInstanceId"] = a.netCfgInstanceId;
        x["deviceDesc"] = a.deviceDesc;
        x["friendlyName"] = a.friendlyName;
        x["driverDesc"] = a.driverDesc;
        x["vendorDescription"] = a.vendorDescription;
        x["driverVariant"] = a.driverVariant;
        x["driverMajor"] = a.driverMajor;
        x["driverMinor"] = a.driverMinor;
        // An unset numbersAsText is left out so it stays unset when read back.
        if (a.numbersAsText) x["numbersAsText"] = *a.numbersAsText;
        x["identity"] = {{"componentId", a.identity.componentId},
                         {"variant", a.identity.variant},
                         {"major", a.identity.major},
                         {"minor", a.identity.minor}};
        x["supportedRange"] = {{"role", a.supportedRange.role},
                               {"id", a.supportedRange.id},
                               {"variant", a.supportedRange.variant},
                               {"bottom", a.supportedRange.bottom},
                               {"top", a.supportedRange.top}};
        x["vxdFiles"] = a.vxdFiles;
        json records = json::object();
        for (const auto& [type, words] : a.records) {
            char key[8];
            // "0x%04X" gives keys like "0xFD02" or "0x0820", the form ParseType accepts; 8 bytes
            // hold the six characters and the terminator.
            std::snprintf(key, sizeof key, "0x%04X", type);
            records[key] = words;
        }
        x["records"] = records;
        x["busyConnects"] = a.busyConnects;
        x["zeroContext"] = a.zeroContext;
        x["removed"] = a.removed;
        x["missingValues"] = a.missingValues;
        json faults = json::array();
        // Copied because FaultFlag takes a non-const Faults; names come out in FaultNames order.
        Faults f = a.faults;
        for (const std::string& n : Simulator::FaultNames()) {
            if (*FaultFlag(f, n)) faults.push_back(n);
        }
        x["faults"] = faults;
        j["adapters"].push_back(x);
    }
    j["accessPoints"] = json::array();
    for (const AccessPoint& ap : s.accessPoints) {
        j["accessPoints"].push_back({{"ssid", ap.ssid},
                                     {"bssid", MacText(ap.bssid)},
                                     {"channel", ap.channel},
                                     {"signal", ap.signal},
                                     {"noise", ap.noise},
                                     {"beaconInterval", ap.beaconInterval},
                                     {"capability", ap.capability},
                                     {"linkTestName", ap.linkTestName},
                                     {"inRange", ap.inRange}});
    }
    // Indented by two spaces per level.
    return j.dump(2);
}

}  // namespace sim
