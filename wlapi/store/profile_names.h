// ProfileNames: one 256-byte name slot per profile number. A profile exists
// while its slot is not empty.
#pragma once

#include <cstdint>

#include "wlapi/store/profile_record.h"

namespace wlstore {

class ProfileNames {
  public:
    ProfileNames();

    /// The raw slot of n; an empty text for n outside 1..99.
    const char* Slot(std::uint32_t n) const;
    /// Sets slot n (at most 255 characters kept); n outside 1..99 is ignored.
    void Set(std::uint32_t n, const char* name);
    void Clear(std::uint32_t n) { Set(n, ""); }
    void ClearAll();
    bool Named(std::uint32_t n) const { return Slot(n)[0] != '\0'; }

    /// Lowest named number in 1..99, kNoProfile when none.
    std::uint32_t First() const;
    /// Lowest named number above n, kNoProfile when none.
    std::uint32_t Next(std::uint32_t n) const;
    /// Lowest unnamed number in 1..99, kNoProfile when all are named.
    std::uint32_t FirstFree() const;

    /// Reads every slot from the ConfigName value of its profile key
    /// (missing or unreadable: empty).
    void Load();

  private:
    TextField slots_[kMaxProfile + 1];  // slot 0 holds no profile
};

}  // namespace wlstore
