// The control protocol of the simulator daemon: one command line per
// connection on a Unix stream socket, answered by "ok" and a payload, or by
// "error: what is wrong". wlsim is the client, wlsimd the server.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "sim/sim.h"

namespace sim {

/// The control socket of the machine in use: `sim-control` in its directory.
std::filesystem::path DefaultControlSocket();

/// What a host does for the control commands that change device objects.
class ControlHost {
public:
    virtual ~ControlHost() = default;
    virtual void RemoveCard(std::size_t adapter) = 0;
    virtual void InsertCard(std::size_t adapter) = 0;
};

/// Runs one command line and returns the answer text. Commands:
///   status | trace | trace clear
///   ap add JSON | ap remove BSSID | ap signal BSSID N | ap range BSSID in|out
///   card remove N | card insert N
///   fault set NAME [N] | fault clear NAME|all [N] | busy COUNT [N]
///   record N TYPE
std::string RunControlCommand(Simulator& sim, ControlHost& host, const std::string& line);

/// Sends one command line to a daemon; false with a reason when it cannot be reached.
bool SendControlCommand(const std::filesystem::path& socket, const std::string& line, std::string* answer,
                        std::string* error);

/// Creates the listening control socket (replacing a stale one); -1 with a reason.
int ListenControl(const std::filesystem::path& socket, std::string* error);
/// Accepts one connection on the listening socket and answers it.
void ServeControlConnection(int listenFd, Simulator& sim, ControlHost& host);

}  // namespace sim
