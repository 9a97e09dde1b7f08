// Fixture of the information, scanning and identity tests: a fresh machine,
// a virtual clock, the library's process-wide state reset, the simulated
// adapter in process, and readers of the trace and the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace wlapi_info {

/// One request of a trace as text: "connect", "disconnect", "get FD43",
/// "put FCB0", "action 6", "diag 78".
std::string Describe(const sim::TraceEntry& entry);

/// A frame the scripted mailbox answers: its type, the length word it
/// claims and its data bytes (as many as the block carries).
struct MailboxFrame {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> bytes;
};
/// A scan-results frame of the given entries (50 bytes each), its length
/// word counting exactly those bytes.
MailboxFrame ScanFrame(const std::vector<std::vector<std::uint8_t>>& entries);
/// One 50-byte scan entry.
std::vector<std::uint8_t> ScanEntryBytes(std::uint16_t channel, std::uint16_t noise, std::uint16_t signal,
                                         const std::array<std::uint8_t, 6>& bssid, std::uint16_t beacon,
                                         std::uint16_t capability, std::uint16_t nameLength,
                                         const std::string& name);
/// A link-test answer naming name at byte 76, NUL-terminated unless
/// terminated is false (the name then runs to the end of the frame).
MailboxFrame LinkAnswerFrame(const std::string& name, bool terminated = true);

/// A driver whose mailbox answers a script instead of the simulated radio:
/// every request but a mailbox read goes to a Simulator installed from a
/// scenario; mailbox reads take the next scripted frame, and an empty
/// script answers an empty mailbox.
class ScriptedDriver {
public:
    static std::unique_ptr<ScriptedDriver> Start(const std::string& scenario, std::string* error);
    ~ScriptedDriver();

    sim::Simulator& sim() { return *sim_; }
    void Push(MailboxFrame frame) { script_.push_back(std::move(frame)); }
    int MailboxReads() const { return mailboxReads_; }

private:
    ScriptedDriver() = default;
    std::uint32_t Handle(platform::DeviceRequest& r);

    std::unique_ptr<sim::Simulator> sim_;
    std::vector<std::unique_ptr<platform::InProcessDevice>> devices_;
    std::vector<std::pair<std::string, std::string>> dosNames_;
    std::deque<MailboxFrame> script_;
    int mailboxReads_ = 0;
};

/// Logging into "wllog.txt" of a scratch directory while it lives: the
/// process works in that directory and the library decides afresh.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the simulated adapter of a built-in scenario.
    sim::Simulator& StartSim(const std::string& scenario = "xp");
    /// Starts the scripted driver instead.
    ScriptedDriver& StartScripted(const std::string& scenario = "xp");

    sim::Simulator& Sim() { return sim_ ? sim_->sim() : scripted_->sim(); }
    /// The requests since the last ClearTrace, described.
    std::vector<std::string> Requests() const;
    /// The requests of one kind ("get FD43", "diag 78", ...) since the last ClearTrace.
    std::size_t Count(const std::string& description) const;
    void ClearTrace();

    /// The exit line of the last export and its message part.
    static std::string LastExitLine();
    static std::string LastMessage();

    platform::VirtualClock clock_;
    std::unique_ptr<platform::ScopedClock> scopedClock_;
    std::unique_ptr<testsupport::TempMachine> machine_;
    std::unique_ptr<sim::InProcessSim> sim_;
    std::unique_ptr<ScriptedDriver> scripted_;
};

/// A caller's buffer with sentinel bytes after it: the object, then 16
/// bytes of 0xBD that no call may touch.
template <typename T>
struct Guarded {
    T value;
    std::uint8_t tail[16];
    Guarded() {
        std::memset(static_cast<void*>(this), 0xBD, sizeof *this);
    }
    bool TailIntact() const {
        for (std::uint8_t b : tail)
            if (b != 0xBD) return false;
        return true;
    }
};

/// A typed buffer of kind type whose fields hold the sentinel.
template <typename T>
Guarded<T> TypedBuffer(std::uint32_t type, std::uint32_t size = sizeof(T)) {
    Guarded<T> g;
    g.value.TS.Type = type;
    g.value.TS.Size = size;
    return g;
}

}  // namespace wlapi_info
