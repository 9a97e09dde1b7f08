// wlsimd: serves the simulated adapters of a scenario in a machine until
// SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "platform/device.h"
#include "platform/machine.h"
#include "sim/control.h"
#include "sim/sim.h"

namespace {

// Set by OnSignal and checked by the serving loop after each ServeOnce; the loop ends once it is
// true.
std::atomic<bool> g_stop{false};
// The write end of a pipe the serving loop watches: a signal wakes the loop
// at once, so it can wait without a timeout.
int g_wakeFd = -1;

// The handler only stores the flag and writes one byte, and write is async-signal-safe. The write
// result is ignored because the pipe is non-blocking: if it is full, a byte is already pending and
// the loop will wake anyway.
void OnSignal(int) {
    g_stop = true;
    if (g_wakeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &byte, 1);
    }
}

/// Publishes the device objects of the present adapters through one server.
class Daemon : public sim::ControlHost {
public:
    // One Published slot per adapter. Every slot starts inactive and empty.
    explicit Daemon(sim::Simulator& sim) : sim_(sim), published_(sim.AdapterCount()) {}
    // Withdrawing every slot removes any objects and DOS names still published, on every return
    // path of Run that built a Daemon. A slot that is already empty has nothing to remove.
    ~Daemon() override {
        for (std::size_t i = 0; i < published_.size(); ++i) Withdraw(i);
    }

    // The adapter index must be below AdapterCount, because published_ is indexed without a check.
    // The call does nothing if the slot is already active. Each device object is served by a
    // handler that forwards to Simulator::Handle, and then the DOS names are defined. On the first
    // failure everything this call recorded is withdrawn, so the slot ends up inactive and empty.
    bool Publish(std::size_t adapter, std::string* error) {
        if (published_[adapter].active) return true;
        // The handler captures a pointer to the simulator and a copy of the index, so each object
        // answers for its own adapter.
        sim::Simulator* sim = &sim_;
        for (const platform::DeviceObjectName& object : sim_.DeviceObjects(adapter)) {
            if (!server_.Publish(object, [sim, adapter](platform::DeviceRequest& r) { return sim->Handle(adapter, r); },
                                 error)) {
                Withdraw(adapter);
                return false;
            }
            // An object is recorded only after it was published, so Withdraw undoes exactly what
            // succeeded.
            published_[adapter].objects.push_back(object);
        }
        for (const auto& [name, target] : sim_.DosNames(adapter)) {
            if (!win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, name.c_str(), target.c_str())) {
                if (error) *error = "cannot define the DOS name " + name;
                Withdraw(adapter);
                return false;
            }
            published_[adapter].dosNames.emplace_back(name, target);
        }
        published_[adapter].active = true;
        return true;
    }

    // Each DOS name is removed with the exact target it was defined with. The slot is then reset,
    // so a later Publish starts again from nothing.
    void Withdraw(std::size_t adapter) {
        Published& p = published_[adapter];
        for (const auto& object : p.objects) server_.Withdraw(object);
        for (const auto& [name, target] : p.dosNames) {
            win::DefineDosDevice(win::DDD_RAW_TARGET_PATH | win::DDD_REMOVE_DEFINITION | win::DDD_EXACT_MATCH_ON_REMOVE,
                                 name.c_str(), target.c_str());
        }
        p = Published{};
    }

    // The adapter is marked absent first, then its device objects and DOS names are withdrawn.
    void RemoveCard(std::size_t adapter) override {
        sim_.SetPresent(adapter, false);
        Withdraw(adapter);
    }
    // A publish failure is only logged, and the adapter stays marked present.
    void InsertCard(std::size_t adapter) override {
        sim_.SetPresent(adapter, true);
        std::string error;
        if (!Publish(adapter, &error)) std::cerr << "wlsimd: " << error << "\n";
    }

    platform::DeviceServer& server() { return server_; }

private:
    struct Published {
        bool active = false;
        std::vector<platform::DeviceObjectName> objects;
        std::vector<std::pair<std::string, std::string>> dosNames;
    };
    sim::Simulator& sim_;
    platform::DeviceServer server_;
    std::vector<Published> published_;
};

// Steps run in a fixed order: parse, then --list, machine, scenario, install, wake pipe, signal
// handlers, control socket, publishing, watches and the ready line. The process then serves until
// a signal arrives.
int Run(int argc, char** argv) {
    CLI::App app{"Serves the simulated Skyvane Air adapters of a scenario in a machine."};
    std::string machine, scenarioName = "xp", control, pidfile;
    app.add_option("--machine", machine, "machine directory (default: SKYVANE_MACHINE, else the default machine)");
    app.add_option("--scenario", scenarioName, "built-in scenario name or JSON file")->capture_default_str();
    app.add_option("--control", control, "control socket (default: sim-control in the machine)");
    app.add_option("--pidfile", pidfile, "write the process id to this file while serving");
    bool list = false;
    app.add_flag("--list", list, "list the built-in scenarios and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (list) {
        for (const std::string& n : sim::BuiltinScenarioNames()) std::cout << n << "\n";
        return 0;
    }
    if (!machine.empty()) platform::UseMachine(machine);
    std::string error;
    auto scenario = sim::LoadScenario(scenarioName, &error);
    if (!scenario) {
        std::cerr << "wlsimd: " << error << "\n";
        // Exit code 2 marks a scenario that cannot be loaded; every other startup failure returns
        // 1.
        return 2;
    }
    if (!platform::EnsureMachine(&error)) {
        std::cerr << "wlsimd: cannot use the machine " << platform::MachineDir().string() << ": " << error << "\n";
        return 1;
    }
    sim::Simulator sim(std::move(*scenario));
    if (!sim.Install(&error)) {
        std::cerr << "wlsimd: cannot install the scenario: " << error << "\n";
        return 1;
    }
    int wake[2];
    // O_NONBLOCK keeps the handler's write and the drain loop from blocking. O_CLOEXEC keeps both
    // ends out of any executed child.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "wlsimd: cannot create the wake-up pipe\n";
        return 1;
    }
    // The write end is published before the handlers are installed, so any signal they catch can
    // wake the loop.
    g_wakeFd = wake[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a control client that has gone away fails with an error
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        // The control socket first: it tells whether another simulator serves this machine.
        std::filesystem::path controlPath = control.empty() ? sim::DefaultControlSocket() : std::filesystem::path(control);
        int listenFd = sim::ListenControl(controlPath, &error);
        if (listenFd < 0) {
            std::cerr << "wlsimd: " << error << "\n";
            return 1;
        }
        // The Daemon lives in this block, so its destructor withdraws all adapters before the pipe
        // closes.
        Daemon daemon(sim);
        for (std::size_t i = 0; i < sim.AdapterCount(); ++i) {
            // Only adapters present at startup are published; the others wait for InsertCard.
            if (sim.Present(i) && !daemon.Publish(i, &error)) {
                std::cerr << "wlsimd: cannot publish adapter " << i << ": " << error << "\n";
                ::close(listenFd);
                std::error_code ec;
                // The socket file is removed so a later daemon can listen on this path. The Daemon
                // destructor withdraws the adapters already published.
                std::filesystem::remove(controlPath, ec);
                return 1;
            }
        }
        // Each time the listening socket is ready, one control connection is served with the
        // Daemon as host, so card commands reach RemoveCard and InsertCard.
        daemon.server().WatchFd(listenFd, [&] { sim::ServeControlConnection(listenFd, sim, daemon); });
        // The pipe is drained until read fails, so it does not stay readable. The loop then sees
        // g_stop.
        daemon.server().WatchFd(wake[0], [&] {
            char bytes[16];
            while (::read(wake[0], bytes, sizeof bytes) > 0) {
            }
        });
        if (!pidfile.empty()) {
            std::ofstream(pidfile) << ::getpid() << "\n";
        }
        // std::endl flushes at once, so a process reading stdout sees "ready <scenario> <machine
        // dir> <socket>" as soon as serving begins. ServeOnce(-1) then waits with no timeout and
        // relies on the wake pipe.
        std::cout << "ready " << sim.scenario().name << " " << platform::MachineDir().string() << " "
                  << controlPath.string() << std::endl;
        while (!g_stop) daemon.server().ServeOnce(-1);
        // Both watches are dropped before their descriptors are closed.
        daemon.server().UnwatchFd(wake[0]);
        daemon.server().UnwatchFd(listenFd);
        ::close(listenFd);
        std::error_code ec;
        std::filesystem::remove(controlPath, ec);
        if (!pidfile.empty()) std::filesystem::remove(pidfile, ec);
    }
    // The handler's target is cleared before the pipe closes, so a late signal writes to no
    // descriptor.
    g_wakeFd = -1;
    ::close(wake[0]);
    ::close(wake[1]);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "wlsimd: " << e.what() << "\n";
        return 1;
    }
}
