/*
 * Reads and writes the registry values the commands rely on. The adapter parameter key comes from
 * the driver link, and the DriverMajor, DriverMinor and ConfigType values are read from it.
 * ConfigName and Encryption live in the numbered profile keys. A profile counts as existing only
 * when its ConfigName is readable. StoreEncodedText puts its writes into one RegistryBatch,
 * commits it only when every write succeeded and abandons it otherwise.
 */
#include "regtool/machine_access.h"

#include <cstdint>
#include <cstring>

#include "driverlink/adapters.h"
#include "platform/registry.h"
#include "wlapi/store/profile_record.h"
#include "wlapi/store/profile_values.h"

namespace regtool {

namespace {

constexpr std::uint32_t kDriverMajor = 7;
constexpr std::uint32_t kDriverMinor = 44;

bool ReadConfigName(int n, wlstore::TextField& name) {
    // A number outside 1..kMaxProfile fails before any key path is built or read.
    if (n < 1 || n > static_cast<int>(wlstore::kMaxProfile)) return false;
    return wlstore::ReadTextValue(wlstore::ProfileKeyPath(static_cast<std::uint32_t>(n)).c_str(),
                                  "ConfigName", name);
}

}  // namespace

bool AdapterTest(std::string* adapterKey) {
    // An adapter whose parameter key path comes back empty counts as not installed.
    const bool installed = AnyAdapterInstalled(DeviceIdList) != 0;
    *adapterKey = installed ? DriverKeyPath() : "";
    return installed && !adapterKey->empty();
}

bool DriverVersionTest(const std::string& adapterKey) {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    // Short-circuits, so DriverMinor is not read when DriverMajor is missing.
    return wlstore::ReadNumberValue(adapterKey.c_str(), "DriverMajor", &major) &&
           wlstore::ReadNumberValue(adapterKey.c_str(), "DriverMinor", &minor) &&
           major == kDriverMajor && minor == kDriverMinor;
}

bool ProfileExists(int n) {
    wlstore::TextField name;
    return ReadConfigName(n, name);
}

int LowestExistingProfile() {
    for (int n = 1; n <= static_cast<int>(wlstore::kMaxProfile); ++n) {
        if (ProfileExists(n)) return n;
    }
    return 0;
}

int ProfileNamed(std::string_view name) {
    // A name of kTextFieldSize characters or more is refused at once, without reading any profile.
    if (name.size() >= wlstore::kTextFieldSize) return 0;
    for (int n = 1; n <= static_cast<int>(wlstore::kMaxProfile); ++n) {
        wlstore::TextField stored;
        // The comparison is exact and case-sensitive, and the first hit wins. With duplicate names
        // the lowest number is answered.
        if (ReadConfigName(n, stored) && std::string_view(stored) == name) return n;
    }
    return 0;
}

int CurrentProfileNumber(const std::string& adapterKey) {
    std::uint32_t number = 0;
    if (adapterKey.empty() || !wlstore::ReadNumberValue(adapterKey.c_str(), "ConfigType", &number)) {
        return 0;
    }
    // For example, ConfigType 5 gives 5 and 150 gives -1. A stored 0 gives 0, the same answer as
    // an unreadable value.
    return number <= wlstore::kMaxProfile ? static_cast<int>(number) : -1;
}

bool StoreEncodedText(const char* text, int n, const std::string& adapterKey) {
    // current is read before the batch starts. With an empty adapter key it is 0, so n = 0 then
    // fails at the adapter write.
    const int current = CurrentProfileNumber(adapterKey);
    if (n != 0 && !ProfileExists(n)) return false;
    platform::RegistryBatch batch;
    bool written = true;
    if (n != 0) {
        written = wlstore::WriteTextValue(
            wlstore::ProfileKeyPath(static_cast<std::uint32_t>(n)).c_str(), "Encryption", text);
    }
    // For example, n = 3 with current 3 writes both keys, while n = 3 with current 5 writes only
    // profile 3. n = 0 writes only the adapter key.
    if (written && (n == 0 || n == current)) {
        written = !adapterKey.empty() &&
                  wlstore::WriteTextValue(adapterKey.c_str(), "Encryption", text);
    }
    if (!written) {
        batch.Abandon();
        return false;
    }
    // Even with every write accepted, the result rests on the commit succeeding.
    return batch.Commit() == win::ERROR_SUCCESS;
}

bool StoreRootEncodedText(const char* text) {
    // A single write, outside any batch.
    return wlstore::WriteTextValue(wlstore::kProfileRoot, "Encryption", text);
}

}  // namespace regtool
