/*
 * Keeps one 256-byte name slot per profile number 1..99, with slot 0 always empty so out-of-range
 * lookups have an empty text to return. Load fills the slots from each profile key's ConfigName
 * value, and First, Next and FirstFree scan upward, treating a non-empty slot as an existing
 * profile.
 */
#include "wlapi/store/profile_names.h"

#include <cstring>

#include "wlapi/store/profile_values.h"

namespace wlstore {

ProfileNames::ProfileNames() {
    ClearAll();
}

const char* ProfileNames::Slot(std::uint32_t n) const {
    return n >= 1 && n <= kMaxProfile ? slots_[n] : slots_[0];
}

void ProfileNames::Set(std::uint32_t n, const char* name) {
    if (n >= 1 && n <= kMaxProfile) CopyText(slots_[n], name);
}

void ProfileNames::ClearAll() {
    std::memset(slots_, 0, sizeof slots_);
}

std::uint32_t ProfileNames::First() const {
    return Next(0);
}

std::uint32_t ProfileNames::Next(std::uint32_t n) const {
    // Returning early for n of 99 or more also keeps n + 1 from wrapping to 0 when n is the
    // largest 32-bit value.
    if (n >= kMaxProfile) return kNoProfile;
    for (std::uint32_t m = n + 1; m <= kMaxProfile; ++m) {
        if (Named(m)) return m;
    }
    return kNoProfile;
}

std::uint32_t ProfileNames::FirstFree() const {
    for (std::uint32_t m = 1; m <= kMaxProfile; ++m) {
        if (!Named(m)) return m;
    }
    return kNoProfile;
}

void ProfileNames::Load() {
    CopyText(slots_[0], "");
    for (std::uint32_t n = 1; n <= kMaxProfile; ++n) {
        ReadTextValue(ProfileKeyPath(n).c_str(), "ConfigName", slots_[n]);
    }
}

}  // namespace wlstore
