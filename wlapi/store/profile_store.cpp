/*
 * Holds the library's profile state: the name slots, the current number, the record for that
 * profile, the adapter key and the OS kind. Initialize runs first and reads the names and the
 * current number from the registry. NameOf, SetName, Select and Insert change only memory. Load
 * fills the record from the current profile's key, and Store writes the record, the current number
 * and the whole name directory back. Delete removes a profile's key at once and may move the
 * current number.
 */
#include "wlapi/store/profile_store.h"

#include <cstring>

#include "driverlink/adapters.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "wlapi/store/profile_values.h"

namespace wlstore {

namespace {

// The computer name is read with room for 32 characters and the NUL.
constexpr win::DWORD kComputerNameBuffer = 33;

bool ValidNumber(std::uint32_t n) {
    return n >= 1 && n <= kMaxProfile;
}

}  // namespace

ProfileStore::ProfileStore(TableVariant variant) : table_(&GetProfileValueTable(variant)) {}

void ProfileStore::Reset() {
    names_.ClearAll();
    current_ = 0;
    record_ = recVeloranInfo{};
    adapterKey_.clear();
    osKind_ = 0;
}

void ProfileStore::Initialize(const std::string& adapterKey, std::uint32_t osKind) {
    adapterKey_ = adapterKey;
    osKind_ = osKind;
    const bool adapter = !adapterKey_.empty();
    const char* akey = adapterKey_.c_str();

    platform::RegistryBatch batch;
    // Every registry write up to batch.Commit() belongs to one transaction.
    if (adapter) RegistryWriteDword(win::HKEY_LOCAL_MACHINE, akey, "DriverEnable", 1);

    std::uint32_t configType = 0;
    if (adapter && ReadNumberValue(akey, "ConfigType", &configType)) {
        // A ConfigType of 100 or more becomes 1, while 0 is kept, so no profile is current.
        current_ = configType >= kNoProfile ? 1 : configType;
    }

    names_.Load();
    // With no named slot, profile 1 is named Default only in memory; its key and directory value
    // are written by a later Store.
    if (names_.First() == kNoProfile) {
        names_.Set(1, "Default");
        current_ = 1;
        if (adapter) RegistryWriteDword(win::HKEY_LOCAL_MACHINE, akey, "ConfigType", 1);
    }
    batch.Commit();

    char computer[kComputerNameBuffer] = {};
    win::DWORD size = sizeof computer;
    // If the call fails, the name is left empty; the forced last NUL keeps CopyText inside the
    // 33-byte buffer.
    if (!win::GetComputerName(computer, &size)) computer[0] = '\0';
    computer[kComputerNameBuffer - 1] = '\0';
    CopyText(record_.szOwnName, computer);

    if (adapter) {
        ReadNumberValue(akey, "DriverVariant", &record_.DriverVariant);
        ReadNumberValue(akey, "DriverMajor", &record_.DriverMajor);
        ReadNumberValue(akey, "DriverMinor", &record_.DriverMinor);
        ReadNumberValue(akey, "Configured", &record_.Configured);
    }
}

const char* ProfileStore::NameOf(std::uint32_t n) {
    if (n >= kNoProfile) return names_.Slot(0);
    // For the current profile, a non-empty record name replaces the slot, so a name edited in the
    // record shows up here.
    if (n == current_ && record_.szConfigName[0] != '\0') names_.Set(n, record_.szConfigName);
    return names_.Slot(n);
}

void ProfileStore::SetName(std::uint32_t n, const char* name) {
    if (n >= kNoProfile) return;
    if (n == current_) CopyText(record_.szConfigName, name);
    names_.Set(n, name);
}

void ProfileStore::Select(std::uint32_t n) {
    // Because this goes through NameOf, the current profile counts as named when its record name
    // is set, even if its slot is empty.
    if (NameOf(n)[0] != '\0') current_ = n;
}

std::uint32_t ProfileStore::Insert() {
    for (std::uint32_t n = 1; n <= kMaxProfile; ++n) {
        if (NameOf(n)[0] == '\0') {
            current_ = n;
            SetDefaults();
            return n;
        }
    }
    // 0 means all 99 slots are named; current_ and the record are left unchanged.
    return 0;
}

void ProfileStore::Delete(std::uint32_t n) {
    if (!ValidNumber(n)) return;
    std::uint32_t successor = kNoProfile;
    // The successor is chosen before the slot is cleared. If n is the only named profile, First
    // returns n itself, the later Select finds its name empty, and current_ stays n.
    if (n == current_) {
        successor = names_.Next(n);
        if (successor == kNoProfile) successor = names_.First();
    }
    names_.Clear(n);
    // Clearing the record name stops NameOf from copying it back into the emptied slot.
    if (n == current_) CopyText(record_.szConfigName, "");

    const std::string key = ProfileKeyPath(n);
    {
        platform::RegistryBatch batch;
        // The empty name keeps the profile deleted even where its key
        // cannot be removed.
        WriteTextValue(key.c_str(), "ConfigName", "");
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, key.c_str());
        batch.Commit();
    }
    // Select changes only the number; the record keeps the deleted profile's values until Load
    // runs.
    if (successor != kNoProfile) Select(successor);
}

void ProfileStore::Load() {
    const std::string key = ProfileKeyPath(current_);
    // Only profile-scope rows are read, all from the profile key; adapter fields keep the values
    // Initialize read.
    ProfileValuesRead(record_, VALUE_SCOPE_PROFILE, *table_, {key.c_str(), adapterKey_.c_str()});
}

void ProfileStore::Store() {
    const std::string key = ProfileKeyPath(current_);
    const char* akey = adapterKey_.c_str();
    platform::RegistryBatch batch;
    // Number 0 is no profile: there is no profile key to write.
    if (ValidNumber(current_)) {
        ProfileValuesWrite(record_, VALUE_SCOPE_PROFILE, *table_, {key.c_str(), akey}, osKind_);
    }
    if (!adapterKey_.empty()) {
        RegistryWriteDword(win::HKEY_LOCAL_MACHINE, akey, "ConfigType", current_);
    }
    // Cur_conf is written even when current_ is 0.
    RegistryWriteDword(win::HKEY_LOCAL_MACHINE, kProfileRoot, "Cur_conf", current_);
    if (ValidNumber(current_)) WriteTextValue(key.c_str(), "ConfigName", record_.szConfigName);
    // The 99 directory values go through one open root key: opening it per
    // value took most of the store's time.
    win::HKEY root = nullptr;
    if (win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, kProfileRoot, win::KEY_ALL_ACCESS, &root) ==
        win::ERROR_SUCCESS) {
        for (std::uint32_t n = 1; n <= kMaxProfile; ++n) {
            const std::string value = DirectoryValueName(n);
            // Unnamed numbers have their directory value deleted, so the root key lists only named
            // slots. If the root cannot be opened, the directory is skipped and the rest still
            // commits.
            if (names_.Named(n)) {
                const char* name = names_.Slot(n);
                // The size includes the terminating NUL.
                win::RegSetValueEx(root, value.c_str(), win::REG_SZ,
                                   reinterpret_cast<const win::BYTE*>(name),
                                   static_cast<win::DWORD>(std::strlen(name) + 1));
            } else {
                win::RegDeleteValue(root, value.c_str());
            }
        }
        win::RegCloseKey(root);
    }
    batch.Commit();
}

void ProfileStore::SetDefaults() {
    ProfileDefaultsSet(record_, *table_);
}

ProfileStore& LibraryProfiles() {
    // Built on the first call with the Library table and shared by the whole process.
    static ProfileStore store;
    return store;
}

}  // namespace wlstore
