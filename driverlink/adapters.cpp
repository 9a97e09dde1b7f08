// Adapter discovery: the identifier list and its classes, the enumeration of
// installed instances, the driver key path and the installed-adapter counts.
#include "driverlink/adapters.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driverlink/os.h"
#include "driverlink/state.h"

// A list ends at nullptr, which every walker below relies on. This entry starts with neither VID_
// nor VEN_, so Classify puts it in the PC Card class.
const char* const DeviceIdList[] = {"Skyvane-Skyvane_Air_SV-410_Wireless_PC_Card-39FC", nullptr};

namespace {

using driverlink::g_driverKeyPath;
using driverlink::g_osKind;

constexpr const char* kServicesRoot = "System\\CurrentControlSet\\Services";
// Capacity of a settings key path; FormatSettingsKey rejects any longer path instead of truncating
// it.
constexpr std::size_t kSettingsKeySize = 256;
constexpr std::size_t kTextSize = 259;

enum class IdClass { PcCard, Usb, Pci };
// Indexes the per-class arrays in AdapterEnum, so each bus class keeps its own open key and
// position between FindNext calls.
enum Slot { kSlotUsb = 0, kSlotPci = 1, kSlotPcCard = 2 };

bool IsNineX(std::uint32_t kind) { return kind == OS_WIN95 || kind == OS_WIN98; }
bool IsNt5(std::uint32_t kind) { return kind == OS_WIN2000 || kind == OS_WIN2001; }

const char* EnumRoot(std::uint32_t kind) {
    return IsNineX(kind) ? "Enum" : "System\\CurrentControlSet\\Enum";
}
const char* ClassRoot(std::uint32_t kind) {
    return IsNineX(kind) ? "System\\CurrentControlSet\\Services\\Class" : "System\\CurrentControlSet\\Control\\Class";
}

// True when at least position+4 characters exist and the four at position match word, ignoring
// case. For example, in "VID_1234&PID_5678" the string "VID_" sits at 0 and "PID_" at 9.
bool HasAt(const char* id, std::size_t position, const char* word) {
    return std::strlen(id) >= position + 4 && strncasecmp(id + position, word, 4) == 0;
}

// Any identifier without the USB or PCI pattern, the empty one included, is treated as PC Card.
IdClass Classify(const char* id) {
    if (HasAt(id, 0, "VID_") && HasAt(id, 9, "PID_")) return IdClass::Usb;
    if (HasAt(id, 0, "VEN_") && HasAt(id, 9, "DEV_")) return IdClass::Pci;
    return IdClass::PcCard;
}

std::string Join(const std::string& a, const std::string& b) { return a + "\\" + b; }

/// The first subkey of enumRoot\PCI whose name starts with id, else id.
std::string PciInstanceKey(std::uint32_t kind, const char* id) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, Join(EnumRoot(kind), "PCI").c_str(),
                          win::KEY_ENUMERATE_SUB_KEYS, &key) != win::ERROR_SUCCESS)
        return id;
    const std::size_t length = std::strlen(id);
    std::string found = id;
    for (win::DWORD index = 0;; ++index) {
        char name[win::MAX_KEY_NAME + 1];
        win::DWORD size = sizeof(name);
        // Any failure, not only the end of the list, ends the search.
        if (win::RegEnumKeyEx(key, index, name, &size) != win::ERROR_SUCCESS) break;
        if (std::strncmp(name, id, length) == 0) {
            found = name;
            break;
        }
    }
    win::RegCloseKey(key);
    return found;
}

/// The enumeration key of an identifier below the enumeration root.
std::string EnumerationKey(std::uint32_t kind, const char* id, IdClass cls) {
    switch (cls) {
    case IdClass::Usb: return Join(Join(EnumRoot(kind), "USB"), id);
    case IdClass::Pci: return Join(Join(EnumRoot(kind), "PCI"), PciInstanceKey(kind, id));
    case IdClass::PcCard: break;
    }
    return Join(Join(EnumRoot(kind), "PCMCIA"), id);
}

/// Writes classRoot\driver into out (size bytes); false when it does not fit.
bool FormatSettingsKey(char* out, std::size_t size, const char* classRoot, const char* driver) {
    // snprintf returns the length it wanted to write, so n equal to or above size means the path
    // was truncated.
    const int n = std::snprintf(out, size, "%s\\%s", classRoot, driver);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// Cursor carried across FindNext calls, starting all closed and zeroed. idIndex is the id being
// walked, keys and index hold each slot's open enumeration key and next subkey, and ntInstance is
// the last NT instance number tried.
struct AdapterEnum {
    win::HKEY keys[3] = {nullptr, nullptr, nullptr};
    win::DWORD index[3] = {0, 0, 0};
    int ntInstance = 0;
    std::size_t idIndex = 0;
};

// Reused for every result, so the strings a callback receives are overwritten by the next
// FindNext.
struct Found {
    char settingsKey[kSettingsKeySize] = {};
    char description[kTextSize] = {};
    int bus = BUS_PCCARD;
};

/// Walks the instances below enumKey, keeping its open key and position in
/// slot; true with the next instance that has a "Driver" value.
bool InstanceWalk(AdapterEnum& state, Slot slot, const std::string& enumKey, const char* classRoot, Found& out) {
    win::HKEY& key = state.keys[slot];
    win::DWORD& index = state.index[slot];
    // A closed slot is opened at index 0. If the open fails, false is returned and FindNext moves
    // on to the next id.
    if (key == nullptr) {
        index = 0;
        if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, enumKey.c_str(), win::KEY_READ, &key) != win::ERROR_SUCCESS) {
            key = nullptr;
            return false;
        }
    }
    for (;;) {
        char name[win::MAX_KEY_NAME + 1];
        win::DWORD size = sizeof(name);
        // At the end of the list the key is closed and cleared. The next id of the same class
        // therefore opens its own enumeration key from index 0.
        if (win::RegEnumKeyEx(key, index++, name, &size) != win::ERROR_SUCCESS) {
            win::RegCloseKey(key);
            key = nullptr;
            return false;
        }
        char driver[kTextSize];
        // Instances without a Driver value are skipped.
        if (!RegistryReadString(key, name, "Driver", driver)) continue;
        // A settings key too long for its 256 bytes names no usable key.
        if (!FormatSettingsKey(out.settingsKey, sizeof(out.settingsKey), classRoot, driver)) continue;
        // The description comes from FriendlyName, else DeviceDesc, else DriverDesc under the
        // settings key; it stays empty when none of them exists.
        out.description[0] = '\0';
        if (!RegistryReadString(key, name, "FriendlyName", out.description) &&
            !RegistryReadString(key, name, "DeviceDesc", out.description) &&
            !RegistryReadString(win::HKEY_LOCAL_MACHINE, out.settingsKey, "DriverDesc", out.description))
            out.description[0] = '\0';
        // index already points past this instance, so the next call resumes after it.
        return true;
    }
}

// On NT the ids are never read; only a non-empty list is needed, and idIndex stays 0. Instance
// numbers 1 to 9 are tried in turn as Services\WL<vendor>52<n>\Parameters. An instance counts only
// if it has VendorDescription, and a BusType of 5 marks PCI while any other or missing value marks
// PC Card.
bool FindNext(AdapterEnum& state, const char* const* idList, const char* vendor, Found& out) {
    if (idList == nullptr || idList[state.idIndex] == nullptr) return false;
    const std::uint32_t kind = g_osKind;
    if (kind == OS_WINNT) {
        while (++state.ntInstance <= 9) {
            const int n = std::snprintf(out.settingsKey, sizeof(out.settingsKey), "%s\\WL%s52%d\\Parameters",
                                        kServicesRoot, vendor != nullptr ? vendor : "", state.ntInstance);
            // A path too long for the buffer ends the whole enumeration, not just this instance.
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof(out.settingsKey)) return false;
            std::uint32_t busType = 0;
            RegistryReadDword(win::HKEY_LOCAL_MACHINE, out.settingsKey, "BusType", &busType);
            out.bus = busType == 5 ? BUS_PCI : BUS_PCCARD;
            if (RegistryReadString(win::HKEY_LOCAL_MACHINE, out.settingsKey, "VendorDescription", out.description))
                return true;
        }
        return false;
    }
    if (!IsNineX(kind) && !IsNt5(kind)) return false;
    // idIndex advances only once an id's instances are exhausted, so successive calls return every
    // instance of one id before moving to the next.
    for (; idList[state.idIndex] != nullptr; ++state.idIndex) {
        const char* id = idList[state.idIndex];
        const IdClass cls = Classify(id);
        const Slot slot = cls == IdClass::Usb ? kSlotUsb : cls == IdClass::Pci ? kSlotPci : kSlotPcCard;
        if (InstanceWalk(state, slot, EnumerationKey(kind, id, cls), ClassRoot(kind), out)) {
            out.bus = cls == IdClass::Usb ? BUS_USB : cls == IdClass::Pci ? BUS_PCI : BUS_PCCARD;
            return true;
        }
    }
    return false;
}

/// Sets the driver key path to classRoot\driver; false when it does not fit.
bool SetDriverKeyPath(std::uint32_t kind, const char* driver) {
    // Formats into a local buffer first, so a path that does not fit leaves g_driverKeyPath
    // untouched.
    char path[driverlink::kDriverKeyPathSize];
    if (!FormatSettingsKey(path, sizeof(path), ClassRoot(kind), driver)) return false;
    std::memcpy(g_driverKeyPath, path, sizeof(path));
    return true;
}

// Checks only that the value exists; the text read is discarded.
bool ReadVendorDescription(const char* path) {
    char text[kTextSize];
    return RegistryReadString(win::HKEY_LOCAL_MACHINE, path, "VendorDescription", text) != 0;
}

}  // namespace

// Every adapter found is counted, even when the callback is empty.
int EnumAdapters(const AdapterCallback& callback, const char* const* idList, const char* vendorCode) {
    AdapterEnum state;
    Found found;
    int count = 0;
    while (FindNext(state, idList, vendorCode, found)) {
        if (callback) callback(found.settingsKey, found.description, found.bus);
        ++count;
    }
    return count;
}

// On 9x and NT5, a USB or PCI id tries the Driver value of the first instance subkey and, failing
// that, falls back to the PCMCIA path. That path uses instance "0" on 9x and "1" on NT5. A failure
// on these systems leaves the previous path in place.
int FindDriverKey(const char* id) {
    const std::uint32_t kind = g_osKind;
    if (IsNineX(kind) || IsNt5(kind)) {
        if (id == nullptr) return 0;
        const IdClass cls = Classify(id);
        char driver[kTextSize];
        if (cls != IdClass::PcCard) {
            std::string instanceKey = EnumerationKey(kind, id, cls);
            win::HKEY key = nullptr;
            if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, instanceKey.c_str(), win::KEY_ENUMERATE_SUB_KEYS, &key) ==
                win::ERROR_SUCCESS) {
                char name[win::MAX_KEY_NAME + 1];
                win::DWORD size = sizeof(name);
                const win::LONG status = win::RegEnumKeyEx(key, 0, name, &size);
                win::RegCloseKey(key);
                if (status == win::ERROR_SUCCESS &&
                    RegistryReadString(win::HKEY_LOCAL_MACHINE, Join(instanceKey, name).c_str(), "Driver", driver) &&
                    SetDriverKeyPath(kind, driver))
                    return 1;
            }
        }
        const std::string pcCardKey =
            Join(Join(Join(EnumRoot(kind), "PCMCIA"), id), IsNineX(kind) ? "0" : "1");
        if (RegistryReadString(win::HKEY_LOCAL_MACHINE, pcCardKey.c_str(), "Driver", driver) &&
            SetDriverKeyPath(kind, driver))
            return 1;
        return 0;
    }
    if (kind == OS_WINNT) {
        // On NT the path is fixed to instance 1 and 1 is returned without checking that the key
        // exists; AdapterInstalled probes the real instance.
        std::snprintf(g_driverKeyPath, sizeof(g_driverKeyPath), "%s\\WL%s521\\Parameters", kServicesRoot, kVendorCode);
        return 1;
    }
    g_driverKeyPath[0] = '\0';
    return 0;
}

const char* DriverKeyPath() { return g_driverKeyPath; }

// On NT this rewrites the digit before "\Parameters" in g_driverKeyPath itself, trying 1 to 9.
// After a success the global names the instance found; after a failure it ends with 9.
int AdapterInstalled(const char* id) {
    if (!FindDriverKey(id)) return 0;
    if (g_osKind != OS_WINNT) return ReadVendorDescription(g_driverKeyPath) ? 1 : 0;
    char* parameters = std::strstr(g_driverKeyPath, "\\Parameters");
    // Requires at least one character before "\Parameters", so that digit points inside the
    // buffer.
    if (parameters == nullptr || parameters == g_driverKeyPath) return 0;
    char* digit = parameters - 1;
    for (char d = '1'; d <= '9'; ++d) {
        *digit = d;
        if (ReadVendorDescription(g_driverKeyPath)) return 1;
    }
    return 0;
}

// Stops at the first installed id.
int AnyAdapterInstalled(const char* const* idList) {
    if (idList == nullptr) return 0;
    for (const char* const* id = idList; *id != nullptr; ++id)
        if (AdapterInstalled(*id)) return 1;
    return 0;
}

namespace {

// Missing keys and failed queries both count as zero subkeys.
win::DWORD SubkeyCount(const std::string& path) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) != win::ERROR_SUCCESS) return 0;
    win::DWORD count = 0;
    if (win::RegQueryInfoKey(key, &count, nullptr, nullptr, nullptr, nullptr) != win::ERROR_SUCCESS) count = 0;
    win::RegCloseKey(key);
    return count;
}

}  // namespace

// On NT, Services subkeys whose names start with WL<vendor>52 are counted, comparing only the
// first 7 characters and ignoring case. On 9x and NT5, the instance subkeys under USB\id and
// PCMCIA\id are summed for each id.
int CountInstalledAdapters(const char* const* idList) {
    const std::uint32_t kind = g_osKind;
    int count = 0;
    if (kind == OS_WINNT) {
        char prefix[16];
        std::snprintf(prefix, sizeof(prefix), "WL%s52", kVendorCode);
        win::HKEY key = nullptr;
        if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kServicesRoot, win::KEY_ENUMERATE_SUB_KEYS, &key) !=
            win::ERROR_SUCCESS)
            return 0;
        for (win::DWORD index = 0;; ++index) {
            char name[win::MAX_KEY_NAME + 1];
            win::DWORD size = sizeof(name);
            const win::LONG status = win::RegEnumKeyEx(key, index, name, &size);
            // A name too long for the buffer is skipped; index still advances past it.
            if (status == win::ERROR_MORE_DATA) continue;
            if (status != win::ERROR_SUCCESS) break;
            if (strncasecmp(name, prefix, 7) == 0) ++count;
        }
        win::RegCloseKey(key);
        return count;
    }
    if (idList == nullptr || (!IsNineX(kind) && !IsNt5(kind))) return 0;
    for (const char* const* id = idList; *id != nullptr; ++id)
        count += static_cast<int>(SubkeyCount(Join(Join(EnumRoot(kind), "USB"), *id)));
    for (const char* const* id = idList; *id != nullptr; ++id)
        count += static_cast<int>(SubkeyCount(Join(Join(EnumRoot(kind), "PCMCIA"), *id)));
    return count;
}
