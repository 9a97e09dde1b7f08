/*
 * Holds one conversation over the driver link's process-wide channel. Connect or Open sets open_,
 * Read and Load refuse while it is unset, and Close disconnects whenever it is set; the destructor
 * calls Close. Open adds the identity check of record 0x0826 on top of Connect.
 */
#include "regtool/driver_session.h"

#include <array>

#include "driverlink/adapters.h"
#include "driverlink/uil.h"
#include "regtool/exit_codes.h"

namespace regtool {

namespace {

// The driver identity record type and the only driver version Open accepts.
constexpr std::uint16_t kRecDriverIdentity = 0x0826;
constexpr std::uint16_t kIdentityLength = 5;  // type, component id, variant, major, minor
constexpr std::uint16_t kDriverMajor = 7;
constexpr std::uint16_t kDriverMinor = 44;

}  // namespace

DriverSession::~DriverSession() { Close(); }

void DriverSession::Close() {
    // A failed connect can leave a channel in the slot; disconnect frees it.
    if (open_) uil_disconnect();
    open_ = false;
}

bool DriverSession::Connect() {
    Close();
    // open_ is set before connecting so that a failed connect is still followed by uil_disconnect
    // in Close.
    open_ = true;
    return uil_connect(kVendorCode) == UIL_SUCCESS;
}

int DriverSession::Open() {
    if (!Connect()) return kExitDriverUnreachable;
    // Word 0 is the capacity (5 words) and word 1 the record type. After the read, [2] is the
    // component id, [3] the variant, [4] the major and [5] the minor version.
    std::array<std::uint16_t, kIdentityLength + 1> identity{kIdentityLength, kRecDriverIdentity};
    const int result = uil_get_info(identity.data());
    if (result == UIL_ERR_NO_DRV) {
        Close();
        return kExitDriverUnreachable;
    }
    // UIL_ERR_LEN still means the driver answered with the data that fit. A length of at least 5
    // is needed so that both version words were really returned.
    const bool answered = (result == UIL_SUCCESS || result == UIL_ERR_LEN) &&
                          identity[0] >= kIdentityLength;
    if (!answered || identity[4] != kDriverMajor || identity[5] != kDriverMinor) {
        Close();
        return kExitWrongDriver;
    }
    return kExitDone;
}

bool DriverSession::Read(std::span<std::uint16_t> ltv, std::uint16_t minLength) {
    if (!open_ || ltv.size() < 2) return false;
    // Saved because uil_get_info overwrites ltv[0] with the driver's own length.
    const std::uint16_t capacity = ltv[0];
    const int result = uil_get_info(ltv.data());
    if (result != UIL_SUCCESS && result != UIL_ERR_LEN) return false;
    // The length word now holds the driver's length; only what fit was copied.
    return ltv[0] >= minLength && capacity >= minLength;
}

bool DriverSession::Load(const std::uint16_t* ltv) {
    if (!open_) return false;
    // Apply is issued even when the write failed; true needs both calls to succeed.
    const int written = uil_put_info(ltv);
    const int applied = uil_action(UIL_ACT_APPLY);
    return written == UIL_SUCCESS && applied == UIL_SUCCESS;
}

}  // namespace regtool
