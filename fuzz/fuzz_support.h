// Pieces the fuzz harnesses share: reading the input, writing answer words,
// a temporary machine, and a fake NT 4 driver that answers the connect and
// the supported range sensibly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/machine.h"

namespace fuzz {

/// The fuzz input, read front to back; zeros once exhausted.
struct Input {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;

    bool Empty() const { return pos >= size; }
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::uint16_t Word() {
        const std::uint8_t low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }
    std::uint32_t Dword() {
        const std::uint16_t low = Word();
        return low | static_cast<std::uint32_t>(Word()) << 16;
    }
};

inline void Put16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
    if (offset + 2 <= out.size()) std::memcpy(out.data() + offset, &value, 2);
}
inline void Put32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
    if (offset + 4 <= out.size()) std::memcpy(out.data() + offset, &value, 4);
}

/// Answers r as a sane driver would: success, a context for a connect, a
/// supported range the driver link accepts for a read of 0x0827. Returns
/// true when r was a connect or that range read.
inline bool SaneAnswer(platform::DeviceRequest& r) {
    std::uint16_t function = 0, type = 0;
    if (r.output.size() >= 12) {
        std::memcpy(&function, r.output.data() + 6, 2);
        std::memcpy(&type, r.output.data() + 10, 2);
    }
    Put16(r.output, 4, UIL_SUCCESS);
    r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
    if (function == UIL_REQ_CONNECT) {
        Put32(r.output, 0, 0x5EED);
        return true;
    }
    if (function == UIL_REQ_GET_INFO && type == 0x0827) {
        const std::uint16_t range[] = {6, 0x0827, 0, 3, 48, 1, 2};
        for (std::size_t i = 0; i < 7; ++i) Put16(r.output, 8 + 2 * i, range[i]);
        return true;
    }
    return false;
}

/// A temporary machine used by this process until the object is destroyed.
class TempMachine {
public:
    TempMachine() {
        char pattern[] = "/tmp/skyvane-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        dir_ = made;
        platform::UseMachine(dir_ / "machine");
        std::string error;
        if (!platform::EnsureMachine(&error)) std::abort();
    }
    ~TempMachine() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

private:
    std::filesystem::path dir_;
};

/// A temporary NT 4 machine on a virtual clock whose driver WLSKV521 is
/// answered by handler.
class FakeNt4Driver {
public:
    explicit FakeNt4Driver(platform::DeviceHandler handler) {
        const char* ntKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CurrentVersion", "4.0");
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CurrentBuildNumber", "1381");
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CSDVersion", "Service Pack 6");
        if (GetOSType(nullptr) != OS_WINNT) std::abort();
        scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
        device_ = std::make_unique<platform::InProcessDevice>(
            platform::DeviceObjectName{platform::DeviceObjectName::Kind::NtDevice, "WLSKV521"},
            std::move(handler));
    }
    /// Withdraws the device before the machine goes.
    void Withdraw() { device_.reset(); }

private:
    TempMachine machine_;
    platform::VirtualClock clock_;
    std::unique_ptr<platform::ScopedClock> scopedClock_;
    std::unique_ptr<platform::InProcessDevice> device_;
};

}  // namespace fuzz
