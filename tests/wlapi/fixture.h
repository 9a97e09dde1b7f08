// Fixture of the library's unit tests: a fresh temporary machine, the
// library's process-wide state reset, a virtual clock, and helpers that read
// the simulated driver's request trace as short text lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace wlapi_test {

/// One request of the trace as text: "connect", "disconnect", "get FC03",
/// "put FC03 000b" (data words in hex), "action 128", "diag 78".
std::string Describe(const sim::TraceEntry& entry);
/// The line Describe gives for a write of words to type.
std::string PutLine(std::uint16_t type, std::initializer_list<std::uint16_t> words);

/// Every test starts on a fresh machine with the library not connected.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Installs and publishes a built-in scenario; fails the test otherwise.
    sim::Simulator& StartSim(const std::string& scenario = "xp");
    sim::Simulator& StartSim(sim::Scenario scenario);
    /// Installs a scenario and withdraws its devices again: the registry
    /// knows the adapter, but no driver answers.
    void InstallWithoutDriver(const std::string& scenario);

    /// The requests since the last ClearTrace, without the connect and
    /// disconnect sequence of WLConnect/WLDisconnect when withoutConnection.
    std::vector<std::string> Requests(bool withoutConnection = true) const;
    void ClearTrace();

    /// Connects the library and clears the trace.
    void ConnectQuietly();

    /// The exit line of the last export.
    static std::string LastExitLine() { return wlapi::ReturnString(); }
    /// The message part of the last exit line ("NORMAL RETURN" or a test's text).
    static std::string LastMessage();

    platform::VirtualClock clock_;
    std::unique_ptr<platform::ScopedClock> scopedClock_;
    std::unique_ptr<testsupport::TempMachine> machine_;
    std::unique_ptr<sim::InProcessSim> sim_;
};

/// Data words of a counted-text record holding text (count word first).
std::vector<std::uint16_t> TextWords(const std::string& text, std::size_t count);
/// Data words of an address record.
std::vector<std::uint16_t> AddressWords(const std::uint8_t (&address)[6]);

}  // namespace wlapi_test
