// What an installation of the adapter leaves in the machine, per OS kind.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/registry.h"
#include "sim/sim.h"

namespace sim {
namespace {

// Compares byte by byte after tolower on the unsigned value, so "driverminor" matches
// "DriverMinor". Strings of different length never match.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

/// Writes the values of one key, leaving out the adapter's missing values.
class KeyWriter {
public:
    // Opens or creates the key under HKEY_LOCAL_MACHINE. On failure key_ stays null and the error
    // is recorded, and every later write on this writer is skipped rather than attempted.
    KeyWriter(const std::string& path, const std::vector<std::string>* missing, std::string* error)
        : missing_(missing), error_(error) {
        win::LONG rc = win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_ALL_ACCESS, &key_);
        if (rc != win::ERROR_SUCCESS) {
            key_ = nullptr;
            Fail(path, rc);
        }
        path_ = path;
    }
    ~KeyWriter() {
        if (key_ != nullptr) win::RegCloseKey(key_);
    }
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;

    void Text(const char* name, const std::string& value) {
        if (Skip(name)) return;
        // The length passed includes the terminating NUL, so "abc" is stored as 4 bytes.
        Check(win::RegSetValueEx(key_, name, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                                 static_cast<win::DWORD>(value.size() + 1)));
    }
    void Dword(const char* name, win::DWORD value) {
        if (Skip(name)) return;
        Check(win::RegSetValueEx(key_, name, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&value), 4));
    }
    /// A number as the installer of this OS kind stores it.
    void Number(const char* name, win::DWORD value, bool asText) {
        if (asText) {
            Text(name, std::to_string(value));
        } else {
            Dword(name, value);
        }
    }
    bool ok() const { return key_ != nullptr && ok_; }

private:
    // A value named in the adapter's missing list is never written, and the names are compared
    // without regard to case. The key is therefore left without it.
    bool Skip(const char* name) const {
        if (key_ == nullptr) return true;
        if (missing_ == nullptr) return false;
        return std::any_of(missing_->begin(), missing_->end(), [&](const std::string& m) { return SameText(m, name); });
    }
    void Check(win::LONG rc) {
        if (rc != win::ERROR_SUCCESS) Fail(path_, rc);
    }
    // Only the first failure reaches *error_, because later ones find it non-empty. ok_ still
    // turns false each time.
    void Fail(const std::string& path, win::LONG rc) {
        ok_ = false;
        if (error_ != nullptr && error_->empty()) *error_ = "cannot write " + path + " (error " + std::to_string(rc) + ")";
    }

    win::HKEY key_ = nullptr;
    std::string path_;
    const std::vector<std::string>* missing_;
    std::string* error_;
    bool ok_ = true;
};

/// Deletes a key and everything below it; missing keys are fine.
void DeleteTree(const std::string& path) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS) {
        return;
    }
    // Always enumerates index 0, because deleting a child moves the next one to the front.
    for (;;) {
        char name[260];
        win::DWORD n = sizeof name;
        if (win::RegEnumKeyEx(key, 0, name, &n) != win::ERROR_SUCCESS) break;
        std::string child = path + "\\" + name;
        DeleteTree(child);
        // If the child can still be opened it was not deleted, and enumerating index 0 again would
        // return it forever.
        if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, child.c_str(), win::KEY_READ, nullptr) == win::ERROR_SUCCESS) {
            break;  // could not delete it: stop rather than loop
        }
    }
    win::RegCloseKey(key);
    auto slash = path.rfind('\\');
    win::HKEY parent = nullptr;
    // For a path without a backslash, parentPath is empty and slash is npos. npos + 1 wraps to 0,
    // so the whole path becomes the name that is deleted.
    std::string parentPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, parentPath.c_str(), win::KEY_ALL_ACCESS, &parent) ==
        win::ERROR_SUCCESS) {
        win::RegDeleteKey(parent, path.substr(slash + 1).c_str());
        win::RegCloseKey(parent);
    }
}

// Bus::PcCard and any value outside the switch both give "PCMCIA".
const char* BusKey(Bus b) {
    switch (b) {
    case Bus::Usb:
        return "USB";
    case Bus::Pci:
        return "PCI";
    case Bus::PcCard:
        break;
    }
    return "PCMCIA";
}

std::string DefaultInstance(OsKind kind) { return kind == OsKind::Win95 || kind == OsKind::Win98 ? "0" : "1"; }

// An explicit classInstance wins. Otherwise Windows 95 and 98 count from 0 and the other kinds
// from 7, written as four digits: the third adapter on XP gets "0009" and the first on Windows 98
// gets "0000".
std::string ClassInstance(const AdapterSpec& a, std::size_t index, OsKind kind) {
    if (!a.classInstance.empty()) return a.classInstance;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04zu", (kind == OsKind::Win95 || kind == OsKind::Win98 ? 0 : 7) + index);
    return buf;
}

std::string NetCfgId(const AdapterSpec& a, std::size_t index) {
    if (!a.netCfgInstanceId.empty()) return a.netCfgInstanceId;
    char buf[64];
    // Only the last two places vary, holding (index + 1) % 100 in decimal. Index 0 gives 01, index
    // 98 gives 99, and index 99 wraps to 00.
    std::snprintf(buf, sizeof buf, "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C%02zu}", (index + 1) % 100);
    return buf;
}

std::vector<std::string> VxdFiles(const AdapterSpec& a, OsKind kind) {
    if (!a.vxdFiles.empty()) return a.vxdFiles;
    // Without listed files, Windows 95 gets one default file name and every other kind a different
    // one.
    return {kind == OsKind::Win95 ? "WUSKV41.VXD" : "WUSKV48.VXD"};
}

}  // namespace

// Writes the OS version and computer name first, then each adapter's keys. Only the first error is
// kept in err, and the batch is committed only when no open or write failed; otherwise it is
// abandoned.
bool Simulator::Install(std::string* error) {
    std::string err;
    const OsKind kind = KindOf(scenario_.windows);
    const bool nine = kind == OsKind::Win95 || kind == OsKind::Win98;
    platform::RegistryBatch batch;
    {
        const WindowsVersion& v = scenario_.windows;
        if (nine) {
            // Removes the NT version tree, so a Windows 9x scenario leaves only the 9x version
            // key.
            DeleteTree("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
            KeyWriter k("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", nullptr, &err);
            char number[40];
            // The build is cut to its low 16 bits. Major 4, minor 10 and build 2222 give
            // "4.10.2222", and a minor of 0 is printed as "00".
            std::snprintf(number, sizeof number, "%u.%02u.%u", v.major, v.minor, v.build & 0xFFFF);
            k.Text("VersionNumber", number);
            k.Text("SubVersionNumber", v.csd);
            k.Text("ProductName", kind == OsKind::Win95 ? "Microsoft Windows 95" : "Microsoft Windows 98");
        } else {
            KeyWriter k("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", nullptr, &err);
            char number[24];
            std::snprintf(number, sizeof number, "%u.%u", v.major, v.minor);
            k.Text("CurrentVersion", number);
            k.Text("CurrentBuildNumber", std::to_string(v.build));
            k.Text("CSDVersion", v.csd);
            k.Text("ProductName", kind == OsKind::WinNT4    ? "Microsoft Windows NT"
                                  : kind == OsKind::Win2000 ? "Microsoft Windows 2000"
                                                            : "Microsoft Windows XP");
        }
        KeyWriter c("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", nullptr, &err);
        c.Text("ComputerName", scenario_.computerName);
    }
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        const AdapterSpec& a = scenario_.adapters[i];
        const std::vector<std::string>* missing = &a.missingValues;
        // Numbers are written as text on Windows 95 and 98 and as DWORDs on the other kinds,
        // unless the adapter's numbersAsText says otherwise.
        const bool asText = a.numbersAsText.value_or(nine);
        if (kind == OsKind::WinNT4) {
            // The service name ends in nt4Instance in decimal, so instance 0 gives WLSKV520.
            const std::string service =
                "System\\CurrentControlSet\\Services\\WLSKV52" + std::to_string(a.nt4Instance);
            {
                KeyWriter s(service, missing, &err);
                s.Dword("Type", 1);
                s.Dword("Start", 3);
                s.Dword("ErrorControl", 1);
                s.Text("ImagePath", "System32\\drivers\\wlskv52.sys");
            }
            KeyWriter p(service + "\\Parameters", missing, &err);
            p.Text("VendorDescription", a.vendorDescription);
            // PCI adapters get BusType 5 and every other bus gets 8.
            p.Dword("BusType", a.bus == Bus::Pci ? 5 : 8);
            p.Number("DriverVariant", a.driverVariant, asText);
            p.Number("DriverMajor", a.driverMajor, asText);
            p.Number("DriverMinor", a.driverMinor, asText);
            // Windows NT 4 adapters get no enumeration or class keys, so the rest of the loop is
            // skipped.
            continue;
        }
        const std::string classRoot =
            nine ? "System\\CurrentControlSet\\Services\\Class" : "System\\CurrentControlSet\\Control\\Class";
        const std::string classKey = nine ? "Net" : kNetClassGuid;
        // The class key plus the instance, e.g. "Net\0000" for the first Windows 98 adapter. The
        // enum key stores the same text as its Driver value, which ties the two keys together.
        const std::string driver = classKey + "\\" + ClassInstance(a, i, kind);
        const std::string instance = a.instance.empty() ? DefaultInstance(kind) : a.instance;
        const std::string enumRoot = nine ? "Enum" : "System\\CurrentControlSet\\Enum";
        {
            // With instance left empty, a Windows 98 PC Card adapter lands under
            // Enum\PCMCIA\<identifier>\0. On XP it lands under
            // System\CurrentControlSet\Enum\PCMCIA\<identifier>\1.
            KeyWriter e(enumRoot + "\\" + BusKey(a.bus) + "\\" + a.identifier + "\\" + instance, missing, &err);
            e.Text("Driver", driver);
            e.Text("DeviceDesc", a.deviceDesc);
            if (!a.friendlyName.empty()) e.Text("FriendlyName", a.friendlyName);
            e.Text("Class", nine ? "Net" : "Net");
            if (!nine) e.Text("ClassGUID", kNetClassGuid);
            e.Text("Mfg", "Skyvane");
            if (!nine) e.Text("Service", "WLSKV48");
        }
        KeyWriter c(classRoot + "\\" + driver, missing, &err);
        c.Text("DriverDesc", a.driverDesc);
        c.Text("VendorDescription", a.vendorDescription);
        c.Text("ProviderName", "Skyvane");
        // Major and minor in decimal, so 4 and 2 give "4.2".
        c.Text("DriverVersion", std::to_string(a.driverMajor) + "." + std::to_string(a.driverMinor));
        c.Number("DriverVariant", a.driverVariant, asText);
        c.Number("DriverMajor", a.driverMajor, asText);
        c.Number("DriverMinor", a.driverMinor, asText);
        if (nine) {
            std::string vxds;
            // Joins the files with commas and no spaces: {"A.VXD", "B.VXD"} gives "A.VXD,B.VXD".
            for (const std::string& f : VxdFiles(a, kind)) vxds += (vxds.empty() ? "" : ",") + f;
            c.Text("DeviceVxDs", vxds);
        } else {
            c.Text("NetCfgInstanceId", NetCfgId(a, i));
            c.Text("MatchingDeviceId", a.identifier);
        }
    }
    if (!err.empty()) {
        batch.Abandon();
        if (error) *error = err;
        return false;
    }
    // A failed commit is reported with its error code only, while write errors carry the key path.
    win::LONG rc = batch.Commit();
    if (rc != win::ERROR_SUCCESS) {
        if (error) *error = "cannot commit the installation (error " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

// Lists the device objects the OS kind exposes for one adapter. Windows 9x gets one VxD per file,
// NT 4 one NT device named after its service instance, and 2000 and XP one named by the
// NetCfgInstanceId. An index past the adapters gives an empty list.
std::vector<platform::DeviceObjectName> Simulator::DeviceObjects(std::size_t adapter) const {
    std::vector<platform::DeviceObjectName> out;
    if (adapter >= adapters_.size()) return out;
    const AdapterSpec& a = scenario_.adapters[adapter];
    const OsKind kind = KindOf(scenario_.windows);
    switch (kind) {
    case OsKind::Win95:
    case OsKind::Win98:
        for (const std::string& f : VxdFiles(a, kind)) {
            out.push_back({platform::DeviceObjectName::Kind::Vxd, f});
        }
        break;
    case OsKind::WinNT4:
        out.push_back({platform::DeviceObjectName::Kind::NtDevice, "WLSKV52" + std::to_string(a.nt4Instance)});
        break;
    case OsKind::Win2000:
    case OsKind::WinXP:
        out.push_back({platform::DeviceObjectName::Kind::NtDevice, NetCfgId(a, adapter)});
        break;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Simulator::DosNames(std::size_t adapter) const {
    std::vector<std::pair<std::string, std::string>> out;
    const OsKind kind = KindOf(scenario_.windows);
    // Only Windows 2000 and XP get a DOS name. It maps the NetCfgInstanceId to "\Device\" plus the
    // same id, which Publish defines as a raw target path.
    if (adapter >= adapters_.size() || (kind != OsKind::Win2000 && kind != OsKind::WinXP)) return out;
    std::string id = NetCfgId(scenario_.adapters[adapter], adapter);
    out.emplace_back(id, "\\Device\\" + id);
    return out;
}

}  // namespace sim
