// The API library's profile state: the name slots, the current profile
// number and the current-profile record, with the operations the profile
// exports run on them. Registry changes happen only in Initialize, Store and
// Delete; each runs as one registry transaction.
#pragma once

#include <cstdint>
#include <string>

#include "wlapi/store/profile_names.h"
#include "wlapi/store/profile_record.h"
#include "wlapi/store/profile_table.h"

namespace wlstore {

class ProfileStore {
  public:
    explicit ProfileStore(TableVariant variant = TableVariant::Library);

    /// Loads the store. adapterKey is the adapter parameter key (empty: no
    /// adapter installed); osKind decides the number encoding of later
    /// stores. Writes DriverEnable = 1 to the adapter key, takes the current
    /// number from its ConfigType (missing: unchanged, 100 or more: 1), reads
    /// every name, and names profile 1 "Default" (in memory; ConfigType = 1 is
    /// written) when none is named. Sets szOwnName to the computer name and
    /// reads the driver identity and Configured into the record.
    void Initialize(const std::string& adapterKey, std::uint32_t osKind);

    /// Current profile number, 0 for none.
    std::uint32_t Current() const { return current_; }
    recVeloranInfo& Record() { return record_; }
    const recVeloranInfo& Record() const { return record_; }
    const ProfileNames& Names() const { return names_; }
    const std::string& AdapterKey() const { return adapterKey_; }
    std::uint32_t OsKind() const { return osKind_; }

    /// Name of profile n: empty for n of 100 or more; for the current profile
    /// a non-empty szConfigName is first copied into its slot.
    const char* NameOf(std::uint32_t n);
    /// Sets the name of profile n (and szConfigName when n is current);
    /// n of 100 or more is ignored.
    void SetName(std::uint32_t n, const char* name);
    /// Makes n current when its name is not empty; otherwise nothing changes.
    void Select(std::uint32_t n);

    /// Lowest named number (raw slots), kNoProfile when none.
    std::uint32_t First() const { return names_.First(); }
    /// Lowest named number above n (raw slots), kNoProfile when none.
    std::uint32_t Next(std::uint32_t n) const { return names_.Next(n); }

    /// Makes the first unnamed number current and sets the record to its
    /// defaults; answers the number, or 0 (nothing changed) when all 99 are
    /// named. Nothing reaches the registry.
    std::uint32_t Insert();
    /// Deletes profile n (1..99): empties its slot, writes an empty
    /// ConfigName into its key and removes the key with everything below it.
    /// When n was current, its successor (next, else first) becomes current.
    void Delete(std::uint32_t n);
    /// Reads the current profile's values (profile scope) into the record.
    void Load();
    /// Stores the current profile in one transaction: its values, ConfigType,
    /// Cur_conf, ConfigName and the full name directory under the root key.
    void Store();
    /// Sets the record's profile fields to their defaults.
    void SetDefaults();

    /// Forgets everything, as at load (tests).
    void Reset();

  private:
    const ProfileValueTable* table_;
    ProfileNames names_;
    std::uint32_t current_ = 0;
    recVeloranInfo record_{};
    std::string adapterKey_;
    std::uint32_t osKind_ = 0;
};

/// The API library's process-wide profile state (created empty at load).
ProfileStore& LibraryProfiles();

}  // namespace wlstore
