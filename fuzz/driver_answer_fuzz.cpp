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

namespace {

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

Input g_input;

void Put16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
    if (offset + 2 <= out.size()) std::memcpy(out.data() + offset, &value, 2);
}
void Put32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
    if (offset + 4 <= out.size()) std::memcpy(out.data() + offset, &value, 4);
}

/// A driver that answers sensibly: a connect context, a supported range the
/// link accepts, success for everything else.
std::uint32_t SaneAnswer(platform::DeviceRequest& r) {
    std::uint16_t function = 0, type = 0;
    if (r.output.size() >= 12) {
        std::memcpy(&function, r.output.data() + 6, 2);
        std::memcpy(&type, r.output.data() + 10, 2);
    }
    if (function == UIL_REQ_CONNECT) Put32(r.output, 0, 0x5EED);
    if (function == UIL_REQ_GET_INFO && type == 0x0827) {
        const std::uint16_t range[] = {6, 0x0827, 0, 3, 48, 1, 2};
        for (std::size_t i = 0; i < 7; ++i) Put16(r.output, 8 + 2 * i, range[i]);
    }
    Put16(r.output, 4, UIL_SUCCESS);
    r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
    return 0;
}

std::uint32_t FuzzedAnswer(platform::DeviceRequest& r) {
    if (g_input.Empty()) return SaneAnswer(r);
    switch (g_input.Byte() % 8) {
    case 0: return SaneAnswer(r);
    case 1: return static_cast<std::uint32_t>(win::ERROR_GEN_FAILURE);
    case 2: return platform::kDeviceNoAnswer;
    case 3:
        SaneAnswer(r);
        r.bytesReturned = g_input.Dword();
        return 0;
    default: {
        Put32(r.output, 0, g_input.Dword());
        Put16(r.output, 4, g_input.Word());
        Put16(r.output, 8, g_input.Word());
        Put16(r.output, 10, g_input.Word());
        const std::size_t fill = g_input.Word() % 8193;
        const std::uint8_t pattern = g_input.Byte();
        for (std::size_t i = 0; i < fill && 12 + i < r.output.size(); ++i)
            r.output[12 + i] = static_cast<std::uint8_t>(pattern + i);
        r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
        return 0;
    }
    }
}

/// A temporary NT 4 machine whose driver is the fuzzed device WLSKV521.
struct World {
    std::filesystem::path dir;
    platform::VirtualClock clock;
    std::unique_ptr<platform::ScopedClock> scopedClock;
    std::unique_ptr<platform::InProcessDevice> device;

    World() {
        char pattern[] = "/tmp/skyvane-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        dir = made;
        platform::UseMachine(dir / "machine");
        std::string error;
        if (!platform::EnsureMachine(&error)) std::abort();
        const char* ntKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CurrentVersion", "4.0");
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CurrentBuildNumber", "1381");
        RegistryWriteString(win::HKEY_LOCAL_MACHINE, ntKey, "CSDVersion", "Service Pack 6");
        if (GetOSType(nullptr) != OS_WINNT) std::abort();
        scopedClock = std::make_unique<platform::ScopedClock>(clock);
        device = std::make_unique<platform::InProcessDevice>(
            platform::DeviceObjectName{platform::DeviceObjectName::Kind::NtDevice, "WLSKV521"}, FuzzedAnswer);
    }
    ~World() {
        uil_disconnect();
        device.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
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
    g_input = Input{data, size, 0};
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
