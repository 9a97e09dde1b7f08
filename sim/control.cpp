/*
 * Serves the simulator's control channel on a Unix stream socket, one command line and one answer
 * per connection. ListenControl binds the socket and refuses one that another simulator still
 * answers on. ServeControlConnection reads a line up to its newline and writes back
 * RunControlCommand's text before closing. SendControlCommand is the client side: it half-closes
 * after sending and reads until the server closes. Each answer begins with "ok" or "error:".
 */
#include "sim/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/machine.h"

namespace sim {
namespace {

// kMaxLine caps the bytes read for one command. kIoTimeoutMs bounds each single wait for
// readiness, not the whole exchange.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr int kIoTimeoutMs = 2000;

// Splits on runs of spaces into at most maxParts parts, and the last part keeps the rest of the
// line, inner spaces included. For example, Split("ap add {\"a\": 1}", 3) gives "ap", "add" and
// "{\"a\": 1}". Leading spaces are skipped and an empty line gives no parts.
std::vector<std::string> Split(const std::string& line, std::size_t maxParts) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < line.size() && parts.size() + 1 < maxParts) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        parts.push_back(line.substr(i, j - i));
        i = j;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size()) parts.push_back(line.substr(i));
    return parts;
}

bool Number(const std::string& s, long long low, long long high, long long* out) {
    // At most 10 characters, prefix included, so the value cannot overflow long long. No sign is
    // accepted.
    if (s.empty() || s.size() > 10) return false;
    long long v = 0;
    std::size_t i = 0;
    int base = 10;
    // "0x" alone is too short for hex and then fails as a decimal at 'x'. For example, "0x1F"
    // gives 31 and "1F" fails.
    if (s.size() > 2 && (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)) {
        base = 16;
        i = 2;
    }
    for (; i < s.size(); ++i) {
        int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(s[i]))
                    ? std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10
                    : -1;
        if (d < 0) return false;
        v = v * base + d;
    }
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

bool sockaddrFor(const std::filesystem::path& path, sockaddr_un* addr, std::string* error) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string p = path.string();
    // The path must fit in sun_path together with its terminating zero.
    if (p.size() >= sizeof addr->sun_path) {
        if (error) *error = "socket path too long: " + p;
        return false;
    }
    std::memcpy(addr->sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Retries a poll interrupted by a signal. Each call waits the full timeout again and answers false
// on timeout or poll error.
bool WaitFd(int fd, short events) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, kIoTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (!WaitFd(fd, POLLOUT)) return false;
        // MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The default socket lives in the machine directory.
std::filesystem::path DefaultControlSocket() { return platform::MachineDir() / "sim-control"; }

std::string RunControlCommand(Simulator& sim, ControlHost& host, const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto w = Split(line, 3);
    auto adapterArg = [&](const std::string& s, std::size_t* out) {
        long long v = 0;
        // Indices run 0..AdapterCount-1. With no adapters the upper bound is -1, so every index is
        // refused.
        if (!Number(s, 0, static_cast<long long>(sim.AdapterCount()) - 1, &v)) return false;
        *out = static_cast<std::size_t>(v);
        return true;
    };
    const std::string bad = "error: unknown command (status, trace, ap, card, fault, busy, record)\n";
    if (w.empty()) return bad;
    const std::string& cmd = w[0];
    if (cmd == "status" && w.size() == 1) return "ok\n" + sim.StatusJson() + "\n";
    if (cmd == "trace") {
        if (w.size() == 1) return "ok\n" + sim.TraceJson();
        if (w.size() == 2 && w[1] == "clear") {
            sim.ClearTrace();
            return "ok\n";
        }
        return "error: usage: trace [clear]\n";
    }
    if (cmd == "ap" && w.size() >= 2) {
        // The JSON is the whole rest of the line, spaces included.
        if (w[1] == "add" && w.size() == 3) {
            std::string err;
            auto ap = ParseAccessPoint(w[2], &err);
            if (!ap) return "error: " + err + "\n";
            sim.AddAccessPoint(*ap);
            return "ok\n";
        }
        // Split into up to eight words so that extra words fail the exact counts below and give
        // the usage text.
        auto rest = w.size() == 3 ? Split(w[2], 8) : std::vector<std::string>{};
        if (rest.empty()) return "error: usage: ap add JSON | ap remove|signal|range BSSID ...\n";
        // The BSSID is checked before the subcommand name, so an unknown subcommand with a bad
        // BSSID answers "not a BSSID".
        auto mac = ParseMacText(rest[0]);
        if (!mac) return "error: not a BSSID: " + rest[0] + "\n";
        bool found = false;
        if (w[1] == "remove" && rest.size() == 1) {
            found = sim.RemoveAccessPoint(*mac);
        } else if (w[1] == "signal" && rest.size() == 2) {
            long long v = 0;
            if (!Number(rest[1], 0, 255, &v)) return "error: signal must be 0 to 255\n";
            found = sim.SetSignal(*mac, static_cast<int>(v));
        } else if (w[1] == "range" && rest.size() == 2 && (rest[1] == "in" || rest[1] == "out")) {
            found = sim.SetInRange(*mac, rest[1] == "in");
        } else {
            return "error: usage: ap add JSON | ap remove BSSID | ap signal BSSID N | ap range BSSID in|out\n";
        }
        return found ? "ok\n" : "error: no access point " + rest[0] + "\n";
    }
    if (cmd == "card" && w.size() == 3 && (w[1] == "remove" || w[1] == "insert")) {
        std::size_t a = 0;
        if (!adapterArg(w[2], &a)) return "error: no adapter " + w[2] + "\n";
        if (w[1] == "remove") {
            host.RemoveCard(a);
        } else {
            host.InsertCard(a);
        }
        return "ok\n";
    }
    if (cmd == "fault" && w.size() == 3 && (w[1] == "set" || w[1] == "clear")) {
        // Up to three words so that a third one fails the count check. The adapter defaults to 0
        // when none is given.
        auto rest = Split(w[2], 3);
        std::size_t a = 0;
        if (rest.size() > 2 || (rest.size() == 2 && !adapterArg(rest[1], &a))) {
            return "error: usage: fault set|clear NAME [ADAPTER]\n";
        }
        // "clear all" resets every fault of the adapter. "set all" is passed to SetFault as a
        // fault named "all".
        if (w[1] == "clear" && rest[0] == "all") {
            sim.SetFaults(a, Faults{});
            return "ok\n";
        }
        if (!sim.SetFault(a, rest[0], w[1] == "set")) return "error: unknown fault " + rest[0] + "\n";
        return "ok\n";
    }
    if (cmd == "busy" && w.size() >= 2) {
        // Re-splits the text after the first "busy" in the line, which is the command word since
        // leading spaces were skipped. The count is 0..100000 and the adapter defaults to 0.
        auto rest = Split(line.substr(line.find("busy") + 4), 3);
        long long n = 0;
        std::size_t a = 0;
        if (rest.empty() || rest.size() > 2 || !Number(rest[0], 0, 100000, &n) ||
            (rest.size() == 2 && !adapterArg(rest[1], &a))) {
            return "error: usage: busy COUNT [ADAPTER]\n";
        }
        sim.SetBusyConnects(a, static_cast<int>(n));
        return "ok\n";
    }
    if (cmd == "record" && w.size() == 3) {
        std::size_t a = 0;
        long long type = 0;
        // TYPE accepts decimal or 0x hex up to 0xFFFF. The record's values come back on one line,
        // separated by single spaces.
        if (!adapterArg(w[1], &a) || !Number(w[2], 0, 0xFFFF, &type)) return "error: usage: record ADAPTER TYPE\n";
        auto v = sim.Record(a, static_cast<std::uint16_t>(type));
        if (!v) return "error: no such record\n";
        std::ostringstream out;
        out << "ok\n";
        for (std::size_t i = 0; i < v->size(); ++i) out << (i ? " " : "") << (*v)[i];
        out << "\n";
        return out.str();
    }
    return bad;
}

int ListenControl(const std::filesystem::path& socket, std::string* error) {
    sockaddr_un addr;
    if (!sockaddrFor(socket, &addr, error)) return -1;
    // The listening socket is non-blocking, so accept4 in ServeControlConnection returns at once
    // when no client waits.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    std::error_code ec;
    // Only an existing socket file is probed and, when nobody answers, removed. Any other file at
    // the path stays, and bind then fails.
    if (std::filesystem::is_socket(socket, ec)) {
        // A socket somebody still answers on belongs to a running simulator.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (alive) {
            if (error) *error = "another simulator serves " + socket.string();
            ::close(fd);
            return -1;
        }
        std::filesystem::remove(socket, ec);
    }
    // Backlog of 8 pending connections.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        if (error) *error = "cannot listen on " + socket.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void ServeControlConnection(int listenFd, Simulator& sim, ControlHost& host) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed or empty accept returns without an answer.
    if (fd < 0) return;
    std::string line;
    char buf[4096];
    // Reading stops at a newline, at kMaxLine bytes, on timeout or when the peer closes. A line
    // without a newline still runs with what arrived.
    while (line.find('\n') == std::string::npos && line.size() < kMaxLine) {
        if (!WaitFd(fd, POLLIN)) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    // Bytes after the first newline are discarded.
    if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
    std::string answer = line.size() >= kMaxLine ? "error: command too long\n" : RunControlCommand(sim, host, line);
    // The write result is not checked, and the connection closes either way.
    WriteAll(fd, answer);
    ::close(fd);
}

bool SendControlCommand(const std::filesystem::path& socket, const std::string& line, std::string* answer,
                        std::string* error) {
    sockaddr_un addr;
    if (!sockaddrFor(socket, &addr, error)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = "no simulator at " + socket.string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!WriteAll(fd, line + "\n")) {
        if (error) *error = "cannot send the command";
        ::close(fd);
        return false;
    }
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[65536];
    for (;;) {
        // The trace can be long; allow a slow daemon a few seconds per read.
        pollfd p{fd, POLLIN, 0};
        // Ten seconds per read, not for the whole answer.
        int rc = ::poll(&p, 1, 10000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) {
            if (error) *error = "the simulator did not answer";
            ::close(fd);
            return false;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // End of stream ends the answer. A receive error also leaves the loop, and what arrived so
        // far is returned as the answer with true.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    *answer = std::move(out);
    return true;
}

}  // namespace sim
