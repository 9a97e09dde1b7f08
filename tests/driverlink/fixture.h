// Shared pieces of the driver-link tests: a temporary machine with a virtual
// clock and the in-process simulated adapter, and request-block builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace dltest {

/// A request block as the driver receives it: the header and data words.
inline std::vector<std::uint8_t> Block(std::uint32_t context, std::uint16_t result, std::uint16_t function,
                                       std::uint16_t length, std::uint16_t type,
                                       const std::vector<std::uint16_t>& words = {}) {
    std::vector<std::uint8_t> out(12 + 2 * words.size());
    std::memcpy(&out[0], &context, 4);
    std::memcpy(&out[4], &result, 2);
    std::memcpy(&out[6], &function, 2);
    std::memcpy(&out[8], &length, 2);
    std::memcpy(&out[10], &type, 2);
    if (!words.empty()) std::memcpy(&out[12], words.data(), 2 * words.size());
    return out;
}

/// The data words of a traced request or answer.
inline std::vector<std::uint16_t> Words(const std::vector<std::uint8_t>& bytes, std::size_t from = 12) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return out;
}

inline sim::Scenario LoadBuiltin(const std::string& name) {
    std::string error;
    auto scenario = sim::LoadScenario(name, &error);
    EXPECT_TRUE(scenario.has_value()) << error;
    return scenario.value_or(sim::Scenario{});
}

/// A fresh machine on a virtual clock; Start installs a scenario and runs
/// GetOSType. The process-wide channel is dropped when the test ends.
class SimTest : public ::testing::Test {
protected:
    void TearDown() override { uil_disconnect(); }

    void Start(sim::Scenario scenario) {
        std::string error;
        host_ = sim::InProcessSim::Start(std::move(scenario), &error);
        ASSERT_NE(host_, nullptr) << error;
        GetOSType(nullptr);
    }
    void Start(const std::string& name) { Start(LoadBuiltin(name)); }

    sim::Simulator& simulator() { return host_->sim(); }
    std::vector<sim::TraceEntry> Trace() { return host_->sim().Trace(); }

    testsupport::TempMachine machine_;
    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    std::unique_ptr<sim::InProcessSim> host_;
};

}  // namespace dltest
