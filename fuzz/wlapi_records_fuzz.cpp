// Feeds arbitrary driver answers to the configuration API's record readers
// (one-word, flag, counted-text, address and byte-block members and the
// generic read) while they run with arbitrary caller sizes. Every caller
// buffer is a heap block of exactly its declared size followed by guard
// bytes, so a write past it, a size that grows beyond the buffer, or a result
// that is not a WL_ code aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "frame.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/machine.h"
#include "wlapi.h"

#include "fuzz_support.h"

namespace {

fuzz::Input g_input;

// Connects and the driver's supported range are answered sensibly so the
// library gets a channel; every other record read is answered from the input.
std::uint32_t Answer(platform::DeviceRequest& r) {
    std::uint16_t function = 0;
    if (r.output.size() >= 12) std::memcpy(&function, r.output.data() + 6, 2);
    if (fuzz::SaneAnswer(r) || function != UIL_REQ_GET_INFO) return 0;
    const std::uint8_t mode = g_input.Byte();
    fuzz::Put16(r.output, 4, mode % 4 == 0 ? g_input.Word() : std::uint16_t{0});
    fuzz::Put16(r.output, 8, g_input.Word());  // the length the driver claims
    const std::size_t fill = g_input.Word() % 8193;
    for (std::size_t i = 0; i < fill && 12 + i < r.output.size(); ++i) r.output[12 + i] = g_input.Byte();
    return 0;
}

/// The fake NT 4 driver; the library's state is reset before it goes.
struct World {
    fuzz::FakeNt4Driver driver{Answer};
    ~World() {
        wlapi::testing::ResetState();
        driver.Withdraw();
    }
};

constexpr std::uint8_t kGuard = 0xBD;
constexpr std::size_t kGuardBytes = 16;

/// A caller buffer of exactly size bytes and its guard.
struct Guarded {
    explicit Guarded(std::size_t size) : size(size), bytes(size + kGuardBytes, kGuard) {}
    char* data() { return reinterpret_cast<char*>(bytes.data()); }
    void Check() const {
        for (std::size_t i = size; i < bytes.size(); ++i) {
            if (bytes[i] != kGuard) std::abort();
        }
    }
    std::size_t size;
    std::vector<std::uint8_t> bytes;
};

void CheckCode(int code) {
    const bool known = code == WL_SUCCESS || (code >= WL_GENERAL_ERROR && code <= WL_COMPATIBILITY_UNCHECKED);
    if (!known) std::abort();
}

using TextGet = int(WLAPI_CALL*)(char*, unsigned int*);
constexpr TextGet kTextGets[] = {WLSSIDGet, WLOwnNameGet, WLDesiredSSIDGet, WLScanSSIDGet,
                                 WLRegulatoryDomainsGet, WLCurrentSSIDGet, WLFileNameGet};
using AddressGet = int(WLAPI_CALL*)(unsigned char*);
constexpr AddressGet kAddressGets[] = {WLOwnMACAddressGet, WLWDSAddressGet, WLOwnMACAdrGet, WLCurrentBSSIDGet};
using IntGet = int(WLAPI_CALL*)(int*);
constexpr IntGet kIntGets[] = {WLChannelGet, WLAPModeGet, WLRadioStatusGet, WLCurrentTXRateGet, WLPortStatusGet};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    g_input = fuzz::Input{data, size, 0};
    if (g_input.Byte() & 1) CheckCode(WLConnect());
    for (int step = 0; step < 32 && !g_input.Empty(); ++step) {
        switch (g_input.Byte() % 5) {
        case 0: {
            const auto& get = kTextGets[g_input.Byte() % std::size(kTextGets)];
            Guarded buffer(g_input.Byte() % 48);
            unsigned capacity = static_cast<unsigned>(buffer.size);
            unsigned count = capacity;
            CheckCode(get(buffer.data(), &count));
            if (count > capacity) std::abort();
            buffer.Check();
            break;
        }
        case 1: {
            Guarded buffer(g_input.Word() % 1200);
            unsigned capacity = static_cast<unsigned>(buffer.size);
            unsigned count = capacity;
            CheckCode(WLReadSPGet(reinterpret_cast<unsigned char*>(buffer.data()), &count));
            if (count > capacity) std::abort();
            buffer.Check();
            break;
        }
        case 2: {
            Guarded address(6);
            CheckCode(kAddressGets[g_input.Byte() % std::size(kAddressGets)](
                reinterpret_cast<unsigned char*>(address.data())));
            address.Check();
            break;
        }
        case 3: {
            int value = 0;
            CheckCode(kIntGets[g_input.Byte() % std::size(kIntGets)](&value));
            break;
        }
        default: {
            // A generic read with a capacity of its own choosing.
            const std::uint16_t capacity = g_input.Byte() % 64;
            Guarded record((std::max<std::uint16_t>(capacity, 1) + 1u) * 2u);
            std::uint16_t header[2] = {capacity, g_input.Word()};
            std::memcpy(record.data(), header, sizeof header);
            CheckCode(WLGenericGet(reinterpret_cast<std::uint16_t*>(record.data())));
            record.Check();
            break;
        }
        }
    }
    wlapi::testing::ResetState();
    return 0;
}
