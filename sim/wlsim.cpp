// wlsim: steers a running wlsimd through its control socket.
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "sim/control.h"

namespace {

// Each leaf subcommand's callback turns its parsed values into one text command in line; CLI11
// runs these callbacks during parse. After parsing, that single line goes to the control socket.
// An answer starting "ok\n" gives exit 0 and prints the rest; any other answer, or a failed send,
// gives exit 1 with the message on stderr.
int Run(int argc, char** argv) {
    CLI::App app{"Steers a running simulated adapter (wlsimd)."};
    // A positive count makes CLI11 require exactly one subcommand. Since ap, card and fault also
    // require one of their own, every accepted command line reaches one callback that sets line.
    app.require_subcommand(1);
    std::string machine, control;
    app.add_option("--machine", machine, "machine directory (default: SKYVANE_MACHINE, else the default machine)");
    app.add_option("--control", control, "control socket (default: sim-control in the machine)");
    // The command text that is sent; exactly one callback writes it per run.
    std::string line;

    app.add_subcommand("status", "adapters, association, radio, settings")->callback([&] { line = "status"; });

    auto* trace = app.add_subcommand("trace", "every request with its answer, one JSON line each");
    bool clear = false;
    trace->add_flag("--clear", clear, "empty the trace instead");
    // The callback is on trace itself, so --clear only chooses between "trace" and "trace clear".
    trace->callback([&] { line = clear ? "trace clear" : "trace"; });

    auto* ap = app.add_subcommand("ap", "access points");
    ap->require_subcommand(1);
    auto* apAdd = ap->add_subcommand("add", "add or replace an access point");
    nlohmann::json apJson = nlohmann::json::object();
    std::string ssid, bssid, linkName;
    // These defaults are sent when an option is omitted; capture_default_str shows them in the
    // help.
    int channel = 1, signal = 100, noise = 40, beacon = 100, capability = 1;
    apAdd->add_option("bssid", bssid, "BSSID, e.g. 00:60:1D:A0:00:09")->required();
    apAdd->add_option("--ssid", ssid, "network name (empty: hidden)");
    apAdd->add_option("--channel", channel)->capture_default_str();
    apAdd->add_option("--signal", signal)->capture_default_str();
    apAdd->add_option("--noise", noise)->capture_default_str();
    apAdd->add_option("--beacon-interval", beacon)->capture_default_str();
    apAdd->add_option("--capability", capability)->capture_default_str();
    apAdd->add_option("--link-test-name", linkName, "name a link test answers");
    // The access point goes as one compact JSON object, so an SSID with spaces stays inside a
    // single line. nlohmann::json sorts object keys, so the line reads like ap add
    // {"beaconInterval":100,"bssid":"...",...,"ssid":""}.
    apAdd->callback([&] {
        apJson = {{"ssid", ssid},     {"bssid", bssid},       {"channel", channel},       {"signal", signal},
                  {"noise", noise},   {"beaconInterval", beacon}, {"capability", capability},
                  {"linkTestName", linkName}};
        line = "ap add " + apJson.dump();
    });
    // Shared by remove, signal, out-of-range and in-range; only one of them runs per invocation.
    std::string apBssid;
    auto* apRemove = ap->add_subcommand("remove", "remove an access point");
    apRemove->add_option("bssid", apBssid)->required();
    apRemove->callback([&] { line = "ap remove " + apBssid; });
    int apSignal = 0;
    auto* apSig = ap->add_subcommand("signal", "change the signal level");
    apSig->add_option("bssid", apBssid)->required();
    apSig->add_option("level", apSignal)->required();
    // For example, ap signal 00:60:1D:A0:00:09 35 sends "ap signal 00:60:1D:A0:00:09 35".
    apSig->callback([&] { line = "ap signal " + apBssid + " " + std::to_string(apSignal); });
    auto* apOut = ap->add_subcommand("out-of-range", "move an access point out of range");
    apOut->add_option("bssid", apBssid)->required();
    // Both range subcommands map onto one daemon command, "ap range <bssid> out" or "... in".
    apOut->callback([&] { line = "ap range " + apBssid + " out"; });
    auto* apIn = ap->add_subcommand("in-range", "bring an access point back into range");
    apIn->add_option("bssid", apBssid)->required();
    apIn->callback([&] { line = "ap range " + apBssid + " in"; });

    auto* card = app.add_subcommand("card", "remove or insert a card");
    card->require_subcommand(1);
    // Shared by card, fault and busy and left at 0 when omitted, so "card remove" sends "card
    // remove 0".
    int adapter = 0;
    auto* cardRemove = card->add_subcommand("remove", "device objects vanish, open connections fail");
    cardRemove->add_option("adapter", adapter)->capture_default_str();
    cardRemove->callback([&] { line = "card remove " + std::to_string(adapter); });
    auto* cardInsert = card->add_subcommand("insert", "the card comes back in its start-up state");
    cardInsert->add_option("adapter", adapter)->capture_default_str();
    cardInsert->callback([&] { line = "card insert " + std::to_string(adapter); });

    auto* fault = app.add_subcommand("fault", "switch driver faults");
    fault->require_subcommand(1);
    std::string faultName;
    auto* faultSet = fault->add_subcommand("set", "switch a fault on");
    faultSet->add_option("name", faultName)->required();
    faultSet->add_option("adapter", adapter)->capture_default_str();
    faultSet->callback([&] { line = "fault set " + faultName + " " + std::to_string(adapter); });
    auto* faultClear = fault->add_subcommand("clear", "switch a fault (or all) off");
    faultClear->add_option("name", faultName)->required();
    faultClear->add_option("adapter", adapter)->capture_default_str();
    faultClear->callback([&] { line = "fault clear " + faultName + " " + std::to_string(adapter); });

    int busyCount = 0;
    auto* busy = app.add_subcommand("busy", "answer the next connects with in-use");
    busy->add_option("count", busyCount)->required();
    busy->add_option("adapter", adapter)->capture_default_str();
    // For example, busy 3 sends "busy 3 0": the count comes before the adapter.
    busy->callback([&] { line = "busy " + std::to_string(busyCount) + " " + std::to_string(adapter); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help requests and parse errors both end here; app.exit prints them and returns the exit
        // code.
        return app.exit(e);
    }
    // The machine is chosen before the socket path is resolved, because the default socket is
    // looked up after this point.
    if (!machine.empty()) platform::UseMachine(machine);
    std::filesystem::path socket = control.empty() ? sim::DefaultControlSocket() : std::filesystem::path(control);
    std::string answer, error;
    if (!sim::SendControlCommand(socket, line, &answer, &error)) {
        std::cerr << "wlsim: " << error << "\n";
        return 1;
    }
    // rfind with position 0 tests for a prefix. The three characters "ok\n" are dropped, so
    // "ok\nfoo\n" prints "foo\n".
    if (answer.rfind("ok\n", 0) == 0) {
        std::cout << answer.substr(3);
        return 0;
    }
    // A leading "error: " (7 characters) is stripped and anything else is printed whole. No
    // newline is added, so the daemon's own newline ends the message.
    std::cerr << "wlsim: " << (answer.rfind("error: ", 0) == 0 ? answer.substr(7) : answer);
    return 1;
}

}  // namespace

// Exceptions escaping Run, such as filesystem or JSON errors, become one stderr line and exit code
// 1.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "wlsim: " << e.what() << "\n";
        return 1;
    }
}
