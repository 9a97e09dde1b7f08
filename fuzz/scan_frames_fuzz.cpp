// Feeds arbitrary mailbox frames (any type, any claimed length, any bytes)
// to the scan exports and the link test. Every other request is answered by
// the simulated adapter. The results land in caller buffers followed by
// sentinel bytes, so a write past them aborts; reads past the store are
// caught by the sanitizers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/machine.h"
#include "scan.h"
#include "scan_store.h"
#include "sim/sim.h"
#include "wlapi.h"

namespace {

struct Frame {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> bytes;
};

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The simulated adapter answers everything but mailbox reads, which take the
// next scripted frame (an empty mailbox once the script is used up).
struct World {
    platform::VirtualClock clock;
    std::unique_ptr<platform::ScopedClock> scopedClock;
    std::unique_ptr<sim::Simulator> sim;
    std::vector<std::unique_ptr<platform::InProcessDevice>> devices;
    std::deque<Frame> script;

    World() {
        scopedClock = std::make_unique<platform::ScopedClock>(clock);
        std::string dir = (std::filesystem::temp_directory_path() / "scan-frames-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) std::abort();
        platform::UseMachine(dir);
        std::string error;
        if (!platform::EnsureMachine(&error)) std::abort();
        auto scenario = sim::LoadScenario("xp", &error);
        if (!scenario) std::abort();
        sim = std::make_unique<sim::Simulator>(std::move(*scenario));
        if (!sim->Install(&error)) std::abort();
        for (const auto& object : sim->DeviceObjects(0)) {
            devices.push_back(std::make_unique<platform::InProcessDevice>(
                object, [this](platform::DeviceRequest& r) { return Answer(r); }));
        }
        for (const auto& [name, target] : sim->DosNames(0))
            win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, name.c_str(), target.c_str());
    }

    std::uint32_t Answer(platform::DeviceRequest& r) {
        auto& block = r.output;
        if (block.size() < sim::kBlockSize || Get16(&block[6]) != sim::kFnGetInfo || Get16(&block[10]) != 0x0820) {
            const std::uint32_t status = sim->Handle(0, r);
            sim->ClearTrace();
            return status;
        }
        Frame f{0x0820, 1, {}};
        if (!script.empty()) {
            f = std::move(script.front());
            script.pop_front();
        }
        block[4] = block[5] = 0;
        std::memcpy(&block[8], &f.length, 2);
        std::memcpy(&block[10], &f.type, 2);
        if (!f.bytes.empty()) std::memcpy(&block[12], f.bytes.data(), std::min(f.bytes.size(), sim::kBlockDataSize));
        r.bytesReturned = static_cast<std::uint32_t>(block.size());
        return 0;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

struct GuardedResult {
    ScanResultBuffer value;
    std::uint8_t tail[32];
};

void CheckTail(const std::uint8_t* tail, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (tail[i] != 0xBD) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& world = TheWorld();
    wlapi::testing::ResetState();
    wlapi::testing::ResetScanStore();
    world.script.clear();

    // Input: a flags byte, then frames: type, claimed length, byte count, bytes.
    std::size_t pos = 0;
    auto byte = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    auto word = [&]() { return static_cast<std::uint16_t>(byte() | byte() << 8); };
    const std::uint8_t flags = byte();
    while (pos < size && world.script.size() < 64) {
        Frame f;
        f.type = word();
        f.length = word();
        const std::size_t count = std::min<std::size_t>(word(), size - std::min(pos, size));
        f.bytes.assign(data + pos, data + pos + count);
        pos += count;
        world.script.push_back(std::move(f));
    }

    if (flags & 1) WLConnect();
    unsigned num = 0;
    const int scan = (flags & 2) ? WLScanNetworkGet(&num) : WLScanAPGet(&num);
    if (scan == WL_SUCCESS && num > wlapi::kMaxScanEntries) std::abort();
    for (unsigned n = 0; n <= num + 1; ++n) {
        GuardedResult r;
        std::memset(&r, 0xBD, sizeof r);
        r.value.TS.Type = ScanResultBufferType;
        r.value.TS.Size = sizeof(ScanResultBuffer);
        WLScanNetworkResultGet(&r.value, n);
        CheckTail(r.tail, sizeof r.tail);
    }
    if (num > 0) {
        // The name request of the first entry, whatever the association.
        struct {
            char name[wlapi::kApNameMax + 1];
            std::uint8_t tail[32];
        } name;
        std::memset(&name, 0xBD, sizeof name);
        wlapi::WLAPNameGet(name.name, 1);
        CheckTail(name.tail, sizeof name.tail);
    }
    WLDisconnect();
    return 0;
}
