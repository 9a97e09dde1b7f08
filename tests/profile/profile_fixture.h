// Fixture of the profile store tests: a fresh temporary machine, the
// library's state reset, a virtual clock, and helpers that read the registry
// back as text lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32.h"
#include "sim/sim.h"
#include "support/temp_machine.h"

namespace profile_test {

/// Every value of the key at path and of its subkeys, sorted, one line each:
/// "<subkey path relative to path>|<name>|<type>|<data>". REG_SZ data is the
/// text without its NUL (a missing NUL shows as "<no NUL>"), REG_DWORD
/// decimal, anything else hex bytes.
std::vector<std::string> DumpTree(const std::string& path);
/// The line DumpTree gives for one value of the key at path.
std::string DumpValue(const std::string& path, const std::string& name);
/// True when the key exists.
bool KeyExists(const std::string& path);

/// Writes raw bytes as a value of any type (creating the key).
void PutRaw(const std::string& path, const std::string& name, win::DWORD type,
            const std::string& bytes);
void PutText(const std::string& path, const std::string& name, const std::string& text);
void PutDword(const std::string& path, const std::string& name, std::uint32_t value);

/// Makes the machine report a Windows version without installing an adapter:
/// "xp", "2000", "nt4", "98", "95" or "none" (no version readable).
void SetWindows(const std::string& kind);

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Installs and publishes a built-in scenario of the simulated adapter.
    sim::Simulator& StartSim(const std::string& scenario);
    /// The adapter parameter key the store uses (after WLInitializeProfiles).
    static std::string AdapterKey();

    platform::VirtualClock clock_;
    std::unique_ptr<platform::ScopedClock> scopedClock_;
    std::unique_ptr<testsupport::TempMachine> machine_;
    std::unique_ptr<sim::InProcessSim> sim_;
};

}  // namespace profile_test
