// Cost of one configuration API call with tracing off: a refused argument
// (the frame alone), a read and a write through the in-process simulated
// adapter while connected, and a read that connects around itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "support/temp_machine.h"
#include "wlapi.h"

namespace {

// One machine with a simulated XP adapter for the whole run.
struct World {
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::TempMachine machine;
    std::unique_ptr<sim::InProcessSim> sim;
    World() {
        std::string error;
        sim = sim::InProcessSim::Start("xp", &error);
        if (!sim) throw std::runtime_error(error);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_RefusedSet(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(WLChannelSet(99));
}
BENCHMARK(BM_RefusedSet);

void BM_ConnectedGet(benchmark::State& state) {
    auto& world = TheWorld();
    WLConnect();
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WLChannelGet(&value));
        world.sim->sim().ClearTrace();
    }
    WLDisconnect();
}
BENCHMARK(BM_ConnectedGet);

void BM_ConnectedSetWithApply(benchmark::State& state) {
    auto& world = TheWorld();
    WLConnect();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WLChannelSet(6));
        world.sim->sim().ClearTrace();
    }
    WLDisconnect();
}
BENCHMARK(BM_ConnectedSetWithApply);

void BM_GetConnectingAroundItself(benchmark::State& state) {
    auto& world = TheWorld();
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WLChannelGet(&value));
        world.sim->sim().ClearTrace();
    }
}
BENCHMARK(BM_GetConnectingAroundItself);

}  // namespace
