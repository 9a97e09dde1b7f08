// Scenario files: every field read, errors naming file and field.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "sim/sim.h"

namespace {

// Loads every built-in scenario by name and checks the shape each one must share: adapters whose
// driver and identity versions both read 7.44, a supported range of an accepted variant, and a
// world of at least three access points with a hidden one and a named network on several channels.
TEST(SimScenario, BuiltinsLoadWithAcceptedDriverVersionAndWorld) {
    for (const std::string& name : sim::BuiltinScenarioNames()) {
        SCOPED_TRACE(name);
        std::string error;
        auto s = sim::LoadScenario(name, &error);
        ASSERT_TRUE(s) << error;
        ASSERT_FALSE(s->adapters.empty());
        for (const auto& a : s->adapters) {
            EXPECT_EQ(a.driverMajor, 7u);
            EXPECT_EQ(a.driverMinor, 44u);
            EXPECT_EQ(a.identity.major, 7);
            EXPECT_EQ(a.identity.minor, 44);
            const auto& r = a.supportedRange;
            const int variant = r.variant;
            // Only these five variant values are accepted; any other value fails the check.
            EXPECT_TRUE(variant == 41 || variant == 46 || variant == 48 || variant == 51 || variant == 52);
            // The range must be ordered and must overlap 1..99, so a range of 5..8 passes while
            // 100..120 fails because its bottom is above 99.
            EXPECT_TRUE(r.bottom <= 99 && r.top >= 1 && r.bottom <= r.top);
        }
        // An access point with an empty ssid counts as hidden, and each ssid, the empty one
        // included, collects the set of channels it appears on.
        int hidden = 0;
        std::map<std::string, std::set<int>> channels;
        for (const auto& ap : s->accessPoints) {
            if (ap.ssid.empty()) ++hidden;
            channels[ap.ssid].insert(ap.channel);
        }
        EXPECT_GE(s->accessPoints.size(), 3u);
        EXPECT_GE(hidden, 1);
        // The empty ssid is excluded here, so several hidden networks on different channels do not
        // satisfy this check.
        EXPECT_TRUE(std::any_of(channels.begin(), channels.end(),
                                [](const auto& c) { return !c.first.empty() && c.second.size() >= 2; }));
    }
    // Here the load must succeed, because the result is dereferenced without a check.
    auto two = sim::LoadScenario("nt4-two", nullptr);
    ASSERT_EQ(two->adapters.size(), 2u);
    EXPECT_EQ(two->adapters[0].nt4Instance, 1);
    // Instances 1 and 3 show that nt4Instance values are taken as given and need not be
    // consecutive.
    EXPECT_EQ(two->adapters[1].nt4Instance, 3);
}

// Sets one field of each kind, checks a sample after parsing, then requires a second parse of the
// serialized text to serialize to identical text.
TEST(SimScenario, JsonRoundTripKeepsEveryField) {
    const char* text = R"({
      "base": "98",
      "name": "lab",
      "windows": {"platform": "9x", "major": 4, "minor": 90, "build": 3000, "csd": " "},
      "computerName": "LAB-7",
      "scanDelayMs": 700,
      "adapters": [{
        "bus": "pccard", "instance": "0", "classInstance": "0003", "mac": "00:60:1D:01:02:03",
        "deviceDesc": "d", "friendlyName": "f", "driverDesc": "dd", "vendorDescription": "v",
        "driverVariant": 48, "driverMajor": 7, "driverMinor": 43, "numbersAsText": false,
        "identity": {"componentId": 48, "variant": 2, "major": 7, "minor": 43},
        "supportedRange": {"role": 0, "id": 3, "variant": 51, "bottom": 5, "top": 8},
        "vxdFiles": ["WUSKV51.VXD"], "records": {"0xFD02": [21, 1, 4, 3]},
        "busyConnects": 2, "zeroContext": true, "removed": false,
        "missingValues": ["DriverMinor"], "faults": ["hang", "scanOverflow"]
      }],
      "accessPoints": [{"ssid": "A", "bssid": "00:11:22:33:44:55", "channel": 14, "signal": 3,
                        "noise": 2, "beaconInterval": 64, "capability": 17, "linkTestName": "n",
                        "inRange": false}]
    })";
    std::string error;
    // The file name is only the label that error messages start with.
    auto s = sim::ParseScenario(text, "lab.json", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->windows.minor, 90u);
    EXPECT_EQ(s->scanDelayMs, 700u);
    EXPECT_EQ(s->adapters[0].supportedRange.bottom, 5);
    // Faults are listed by name and become flags, so a fault that is not listed, such as
    // ioctlFailure, stays false.
    EXPECT_TRUE(s->adapters[0].faults.hang);
    EXPECT_TRUE(s->adapters[0].faults.scanOverflow);
    EXPECT_FALSE(s->adapters[0].faults.ioctlFailure);
    // The record type is written as the text "0xFD02" and becomes the numeric key 0xFD02 holding
    // the listed words.
    EXPECT_EQ(s->adapters[0].records.at(0xFD02), (std::vector<std::uint16_t>{21, 1, 4, 3}));
    EXPECT_EQ(s->accessPoints[0].capability, 17);
    std::string json = sim::ScenarioToJson(*s);
    auto back = sim::ParseScenario(json, "again.json", &error);
    ASSERT_TRUE(back) << error;
    // Comparing the two serialized texts checks that every field survives parsing, including those
    // that were not checked one by one above.
    EXPECT_EQ(sim::ScenarioToJson(*back), json);
}

TEST(SimScenario, ErrorsNameFileFieldAndProblem) {
    // Each case pairs bad input with the start of the error it must produce, in the form file,
    // field path, problem.
    struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"[1]", "f.json: (top): must be an object"},
        {"{", "f.json: (file): not valid JSON"},
        {R"({"colour": 1})", "f.json: colour: unknown field"},
        {R"({"base": "xp3"})", "f.json: base: must name a built-in scenario"},
        {R"({"windows": {"platform": "os2"}})", "f.json: windows.platform: must be \"9x\" or \"nt\""},
        {R"({"computerName": "A-NAME-TOO-LONG-X"})", "f.json: computerName: longer than 15 bytes"},
        {R"({"scanDelayMs": -1})", "f.json: scanDelayMs: must be between 0 and 60000"},
        {R"({"adapters": [{"mac": "00:11"}]})", "f.json: adapters[0].mac: must be six hex bytes"},
        {R"({"adapters": [{"bus": "isa"}]})", "f.json: adapters[0].bus: must be \"pccard\", \"usb\" or \"pci\""},
        {R"({"adapters": [{"identifier": "a\\b"}]})", "f.json: adapters[0].identifier: must not contain"},
        {R"({"adapters": [{"netCfgInstanceId": "{../x}"}]})", "f.json: adapters[0].netCfgInstanceId: must be a GUID"},
        {R"({"adapters": [{"vxdFiles": ["../x.VXD"]}]})", "f.json: adapters[0].vxdFiles[0]: must be a file name"},
        {R"({"adapters": [{"faults": ["melt"]}]})", "f.json: adapters[0].faults: unknown fault \"melt\""},
        {R"({"adapters": [{"records": {"FD02": [1]}}]})", "f.json: adapters[0].records.FD02: record types"},
        {R"({"adapters": [{"records": {"0xFD02": [70000]}}]})", "f.json: adapters[0].records.0xFD02: words"},
        {R"({"adapters": [{"identity": {"major": "7"}}]})", "f.json: adapters[0].identity.major: must be a whole"},
        {R"({"base": "nt4", "adapters": [{"nt4Instance": 2}, {"nt4Instance": 2}]})",
         "f.json: adapters[1].nt4Instance: used by two adapters"},
        {R"({"accessPoints": [{"ssid": "x"}]})", "f.json: accessPoints[0].bssid: is required"},
        {R"({"accessPoints": [{"bssid": "00:11:22:33:44:55", "channel": 15}]})",
         "f.json: accessPoints[0].channel: must be between 1 and 14"},
        {R"({"accessPoints": [{"bssid": "00:11:22:33:44:55", "ssid": "123456789012345678901234567890123"}]})",
         "f.json: accessPoints[0].ssid: longer than 32 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.json);
        std::string error;
        EXPECT_FALSE(sim::ParseScenario(k.json, "f.json", &error));
        // rfind from position 0 only matches a prefix, so expected texts can stop early, as "must
        // not contain" does, and any detail after them is not checked.
        EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
    }
    std::string error;
    // For a path, the error starts with that path instead of a label.
    EXPECT_FALSE(sim::LoadScenario("/nonexistent/s.json", &error));
    EXPECT_EQ(error.rfind("/nonexistent/s.json: ", 0), 0u) << error;
}

}  // namespace
