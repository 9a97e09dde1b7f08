// wlsimd and wlsim as programs, on a temporary machine.
#include <gtest/gtest.h>

#include <fstream>

#include "client.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "support/daemon.h"
#include "support/run_program.h"
#include "support/temp_machine.h"

#if defined(WLSIMD_PATH)

namespace {

// Device name of the xp scenario's first adapter; after the stop the same text is also looked up
// as a DOS name.
const char* kGuid = "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C01}";

/// wlsimd serving scenario on machine; stopped with SIGTERM at the end.
testsupport::Daemon Wlsimd(const std::filesystem::path& machine, const std::string& scenario = "xp") {
    // Runs the daemon binary on the given temporary machine and scenario, passing the machine path
    // both as the --machine argument and to the Daemon helper; callers check Ready() before
    // opening any device.
    return testsupport::Daemon(WLSIMD_PATH, {"--machine", machine.string(), "--scenario", scenario}, machine);
}

// Runs the wlsim tool once, with the given arguments after its own path, and returns its exit code
// together with the captured output and error text.
testsupport::ProgramResult Wlsim(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {WLSIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv);
}

class SimDaemon : public ::testing::Test {
protected:
    // A short answer timeout makes the hang fault below end quickly in ERROR_SEM_TIMEOUT; TearDown
    // sets it back to 3000 so later tests get the longer wait.
    void SetUp() override { platform::SetDeviceAnswerTimeout(300); }
    void TearDown() override { platform::SetDeviceAnswerTimeout(3000); }
    testsupport::TempMachine machine_;
};

TEST_F(SimDaemon, ServesTwoClientsInTurnAndWithdrawsItsObjectsOnStop) {
    auto d = Wlsimd(machine_.path());
    ASSERT_TRUE(d.Ready());
    {
        simtest::Client first(kGuid);
        ASSERT_TRUE(first.open()) << first.lastError();
        ASSERT_EQ(first.Connect().result(), 0);
        ASSERT_EQ(first.Put(0xFC03, {9}).result(), 0);
        ASSERT_EQ(first.Action(128).result(), 0);
        simtest::Block shortBuffer;
        std::uint32_t oid = sim::kOidUilRequest;
        win::DWORD returned = 0;
        // A null handle with only 12 bytes of output room must fail the control call.
        EXPECT_FALSE(win::DeviceIoControl(nullptr, sim::kIoctlQueryGlobalStats, &oid, 4, shortBuffer.bytes.data(),
                                          12, &returned));
        first.Disconnect();
    }
    {
        simtest::Client second(kGuid);
        ASSERT_TRUE(second.open());
        ASSERT_EQ(second.Connect().result(), 0);
        // The second client reads 9, the value the first client put and then followed with action
        // 128, so model state survives from one client to the next.
        EXPECT_EQ(second.Get(0xFC03, 2).word(0), 9);
        EXPECT_EQ(second.Get(0xFD41, 18).result(), 0);
    }
    auto trace = Wlsim({"trace"});
    ASSERT_EQ(trace.exitCode, 0) << trace.err;
    // One line per exchanged block: Connect, Put, Action and Disconnect from the first client plus
    // Connect and two Gets from the second make seven; the failed null-handle call adds none.
    EXPECT_EQ(std::count(trace.out.begin(), trace.out.end(), '\n'), 7);
    EXPECT_NE(trace.out.find("\"type\":64515"), std::string::npos);  // 0xFC03
    EXPECT_EQ(Wlsim({"trace", "--clear"}).exitCode, 0);
    // After trace --clear the next trace prints nothing at all.
    EXPECT_EQ(Wlsim({"trace"}).out, "");
    auto status = Wlsim({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("\"ssid\": \"Skyvane-Office\""), std::string::npos) << status.out;

    // A clean stop exits 0; after it the device refuses to open, its DOS name no longer resolves
    // and the sim-control file is gone.
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_FALSE(simtest::Client(kGuid).open());
    char target[260];
    EXPECT_EQ(win::QueryDosDevice(kGuid, target, sizeof target), 0u);
    EXPECT_FALSE(std::filesystem::exists(machine_.path() / "sim-control"));
    win::HKEY key = nullptr;
    // The class key is still expected to open after the stop, so stopping withdraws the served
    // objects but leaves the installed registry values in the machine.
    EXPECT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE,
                                "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007",
                                win::KEY_READ, &key),
              0);
    if (key) win::RegCloseKey(key);
}

TEST_F(SimDaemon, EveryOsKindServesItsDeviceObjectsUntilStopped) {
    struct {
        const char* scenario;
        std::vector<std::string> devices;
        bool defineDosName;
    } cases[] = {
        {"98", {"WUSKV48.VXD"}, false},
        {"95", {"WUSKV41.VXD"}, false},
        {"nt4-two", {"WLSKV521", "WLSKV523"}, true},
        {"xp-two", {kGuid, "{7C1A35E2-4B9D-4F60-8A12-3E5D7F9B1C02}"}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scenario);
        testsupport::TempMachine machine;
        // Each scenario runs on its own fresh TempMachine, so one install never sees another's
        // leftovers.
        auto d = Wlsimd(machine.path(), k.scenario);
        ASSERT_TRUE(d.Ready());
        for (const std::string& name : k.devices) {
            if (k.defineDosName) {
                // NT 4 clients define the raw DOS name themselves before opening, so the test does
                // the same for each NT 4 device.
                ASSERT_TRUE(win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, name.c_str(), ("\\Device\\" + name).c_str()));
            }
            simtest::Client c(name);
            ASSERT_TRUE(c.open()) << name << " " << c.lastError();
            EXPECT_EQ(c.Connect().result(), 0);
        }
        EXPECT_EQ(d.Stop(), 0);
        // After Stop every device of the scenario must refuse to open.
        for (const std::string& name : k.devices) EXPECT_FALSE(simtest::Client(name).open()) << name;
    }
}

TEST_F(SimDaemon, CardRemovalFaultsAndAccessPointsThroughWlsim) {
    auto d = Wlsimd(machine_.path());
    ASSERT_TRUE(d.Ready());
    simtest::Client held(kGuid);
    ASSERT_TRUE(held.open());
    ASSERT_EQ(held.Connect().result(), 0);

    // Removing card 0 makes the held handle's next control call fail and refuses new opens until
    // the card is inserted again.
    ASSERT_EQ(Wlsim({"card", "remove", "0"}).exitCode, 0);
    held.Get(0xFC00, 2);
    EXPECT_NE(held.lastError(), 0u);
    EXPECT_FALSE(simtest::Client(kGuid).open());
    ASSERT_EQ(Wlsim({"card", "insert", "0"}).exitCode, 0);

    simtest::Client c(kGuid);
    ASSERT_TRUE(c.open());
    ASSERT_EQ(c.Connect().result(), 0);
    ASSERT_EQ(Wlsim({"fault", "set", "hang"}).exitCode, 0);
    // Under the hang fault the call waits out the 300 ms answer timeout set in SetUp and fails
    // with ERROR_SEM_TIMEOUT.
    c.Get(0xFC00, 2);
    EXPECT_EQ(c.lastError(), static_cast<win::DWORD>(win::ERROR_SEM_TIMEOUT));
    ASSERT_EQ(Wlsim({"fault", "clear", "all"}).exitCode, 0);
    EXPECT_EQ(c.Get(0xFC00, 2).result(), 0);

    // With the first office access point out of range record 0xFDC1 reads 6; adding an access
    // point on channel 9 with signal 200 then makes it read 9.
    ASSERT_EQ(Wlsim({"ap", "out-of-range", "00:60:1D:A0:00:01"}).exitCode, 0);
    EXPECT_EQ(c.Get(0xFDC1, 2).word(0), 6);
    ASSERT_EQ(Wlsim({"ap", "add", "00:60:1D:A0:00:09", "--ssid", "Skyvane-Office", "--channel", "9",
                     "--signal", "200"})
                  .exitCode,
              0);
    EXPECT_EQ(c.Get(0xFDC1, 2).word(0), 9);

    // An unknown fault name and a card index the scenario lacks both make wlsim exit with 1.
    auto bad = Wlsim({"fault", "set", "melt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("unknown fault melt"), std::string::npos) << bad.err;
    EXPECT_EQ(Wlsim({"card", "remove", "7"}).exitCode, 1);
}

TEST_F(SimDaemon, RefusesABadScenarioAndASecondSimulator) {
    auto file = machine_.path() / "bad.json";
    // A MAC that is not six hex bytes must fail validation, with the error naming the file and the
    // path of the field, and leave no sim-control file behind.
    std::ofstream(file) << R"({"adapters": [{"mac": "nope"}]})";
    auto r = testsupport::RunProgram({WLSIMD_PATH, "--machine", machine_.path().string(), "--scenario", file.string()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(file.string() + ": adapters[0].mac: must be six hex bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(machine_.path() / "sim-control"));

    auto running = Wlsimd(machine_.path());
    ASSERT_TRUE(running.Ready());
    // A second daemon on the same machine exits with 1, and the Connect below shows the first one
    // still serving.
    auto second = testsupport::RunProgram({WLSIMD_PATH, "--machine", machine_.path().string()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another simulator serves"), std::string::npos) << second.err;
    simtest::Client c(kGuid);
    ASSERT_TRUE(c.open());
    EXPECT_EQ(c.Connect().result(), 0);
}

}  // namespace

#endif
