// Scenario files: parsing never crashes, and what parses writes back to a
// text that parses to the same scenario.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto s = sim::ParseScenario(text, "fuzz.json", &error);
    if (!s) return 0;
    std::string json = sim::ScenarioToJson(*s);
    auto again = sim::ParseScenario(json, "again.json", &error);
    if (!again || sim::ScenarioToJson(*again) != json) std::abort();
    return 0;
}
