// Feeds arbitrary driver answers (status, returned byte count, block
// contents) to the UIL transport while a script of connects, reads, writes,
// actions and diagnostic messages with arbitrary caller lengths runs. Caller
// records live in heap buffers of exactly the size their length word allows,
// so any write or read past them is caught.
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
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/machine.h"
#include "platform/registry.h"

#include "fuzz_support.h"

namespace {

fuzz::Input g_input;

std::uint32_t FuzzedAnswer(platform::DeviceRequest& r) {
    if (g_input.Empty()) {
        fuzz::SaneAnswer(r);
        return 0;
    }
    switch (g_input.Byte() % 8) {
    case 0: fuzz::SaneAnswer(r); return 0;
    case 1: return static_cast<std::uint32_t>(win::ERROR_GEN_FAILURE);
    case 2: return platform::kDeviceNoAnswer;
    case 3:
        fuzz::SaneAnswer(r);
        r.bytesReturned = g_input.Dword();
        return 0;
    default: {
        fuzz::Put32(r.output, 0, g_input.Dword());
        fuzz::Put16(r.output, 4, g_input.Word());
        fuzz::Put16(r.output, 8, g_input.Word());
        fuzz::Put16(r.output, 10, g_input.Word());
        const std::size_t fill = g_input.Word() % 8193;
        const std::uint8_t pattern = g_input.Byte();
        for (std::size_t i = 0; i < fill && 12 + i < r.output.size(); ++i)
            r.output[12 + i] = static_cast<std::uint8_t>(pattern + i);
        r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
        return 0;
    }
    }
}

/// The fuzzed NT 4 driver; the slot's channel is given back before it goes.
struct World {
    fuzz::FakeNt4Driver driver{FuzzedAnswer};
    ~World() {
        uil_disconnect();
        driver.Withdraw();
    }
};

/// A caller length: every length above 4098 words behaves alike, so larger
/// ones are folded to keep each run fast.
std::uint16_t CallerLength() { return static_cast<std::uint16_t>(g_input.Word() % 8200); }

/// A caller record of exactly max(length, 1) + 1 words.
std::vector<std::uint16_t> Record(std::uint16_t length, std::uint16_t type) {
    std::vector<std::uint16_t> words(std::size_t{length < 1 ? 1u : length} + 1u);
    words[0] = length;
    words[1] = type;
    for (std::size_t i = 2; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0xA500 + i);
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    g_input = fuzz::Input{data, size, 0};
    int result = uil_connect("SKV");
    if (result < 0 || result > 0xFFFF) std::abort();
    for (int step = 0; step < 64 && !g_input.Empty(); ++step) {
        switch (g_input.Byte() % 7) {
        case 0: result = uil_connect("SKV"); break;
        case 1: {
            const std::uint16_t length = CallerLength();
            auto record = Record(length, g_input.Word());
            result = uil_get_info(record.data());
            break;
        }
        case 2: {
            const std::uint16_t length = CallerLength();
            auto record = Record(length, g_input.Word());
            result = uil_put_info(record.data());
            break;
        }
        case 3: result = uil_action(g_input.Byte()); break;
        case 4: {
            const int count = static_cast<std::int16_t>(g_input.Word());
            const int type = g_input.Byte();
            std::vector<std::uint8_t> message(static_cast<std::size_t>(count < 0 ? 0 : count), 0x5A);
            result = uil_send_diag_msg(message.empty() ? nullptr : message.data(), count, type);
            break;
        }
        case 5: result = uil_channel_connect(uil_current_channel()); break;
        default: result = uil_channel_disconnect(uil_current_channel()); break;
        }
        if (result < 0 || result > 0xFFFF) std::abort();
    }
    if (uil_disconnect() != UIL_SUCCESS) std::abort();
    return 0;
}
