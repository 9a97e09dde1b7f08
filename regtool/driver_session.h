// One conversation with the running driver over the process-wide channel of
// the driver link. The conversation always ends with uil_disconnect, also
// when opening it failed.
#pragma once

#include <cstdint>
#include <span>

namespace regtool {

class DriverSession {
public:
    DriverSession() = default;
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    /// Connects (vendor code "SKV") and proves the driver's identity record
    /// 0x0826 names version 7.44. Answers kExitDone, kExitDriverUnreachable
    /// (no connection, or the identity read failed in transport) or kExitWrongDriver
    /// (another version, or the driver refused to name it).
    int Open();
    /// Connects without looking at the driver's identity; false on failure.
    bool Connect();
    /// Reads a record into ltv (ltv[0] capacity in words, ltv[1] type). True
    /// when the driver answered it (a record longer than the buffer counts,
    /// with the data that fit) and its length reaches minLength.
    bool Read(std::span<std::uint16_t> ltv, std::uint16_t minLength);
    /// Loads a record into the driver: writes it, then the apply action.
    /// True when both succeeded.
    bool Load(const std::uint16_t* ltv);
    /// Ends the conversation now (the destructor does it otherwise).
    void Close();

private:
    bool open_ = false;
};

}  // namespace regtool
