/*
 * Reads registry trees and values under HKEY_LOCAL_MACHINE back as sortable text lines, writes
 * raw, text and DWORD values, and plants the version keys a Windows kind would have. DumpTree,
 * DumpValue and KeyExists share Describe, so one stored value gives the same text from both dump
 * helpers. ProfileTest builds a scoped virtual clock, a temporary machine and reset library state
 * before each test. It tears them down with the library reset first and the owned objects freed in
 * reverse order of creation.
 */
#include "profile_fixture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "driverlink/adapters.h"
#include "frame.h"
#include "platform/registry.h"
#include "wlapi/store/profile_store.h"

namespace profile_test {

namespace {

// REG_SZ loses exactly one trailing NUL and keeps any embedded NULs in the text. REG_DWORD is
// decoded only at exactly 4 bytes; any other size, and every other type, falls through to hex, so
// type 7 with bytes 01 ab gives "TYPE7|01ab".
std::string Describe(win::DWORD type, const std::vector<win::BYTE>& data) {
    char buffer[16];
    switch (type) {
        case win::REG_SZ: {
            std::string text(data.begin(), data.end());
            if (!text.empty() && text.back() == '\0') {
                text.pop_back();
                return "REG_SZ|" + text;
            }
            return "REG_SZ|" + text + "<no NUL>";
        }
        case win::REG_DWORD:
            if (data.size() == 4) {
                // Little-endian assembly: bytes 2a 00 00 00 give 42. The top byte is widened first
                // so that shifting it by 24 is done in unsigned arithmetic.
                std::uint32_t v = data[0] | data[1] << 8 | data[2] << 16 |
                                  static_cast<std::uint32_t>(data[3]) << 24;
                return "REG_DWORD|" + std::to_string(v);
            }
            break;
        default:
            break;
    }
    std::string hex = "TYPE" + std::to_string(type) + "|";
    for (win::BYTE b : data) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        hex += buffer;
    }
    return hex;
}

// Lists values before subkeys and recurses depth-first. Each value is fetched in two calls: the
// first passes no buffer and gets the size, the second fills a buffer of that size. Lines carry
// the subkey path relative to the dumped root, which is empty at the root.
void DumpKey(win::HKEY key, const std::string& relative, std::vector<std::string>* lines) {
    for (win::DWORD i = 0;; ++i) {
        char name[512];
        win::DWORD nameLength = sizeof name;
        win::DWORD type = 0;
        win::DWORD size = 0;
        if (win::RegEnumValue(key, i, name, &nameLength, &type, nullptr, &size) !=
            win::ERROR_SUCCESS) {
            break;
        }
        std::vector<win::BYTE> data(size);
        // The first call overwrote nameLength with the name's actual length, so it must be reset
        // to the buffer size before the second call.
        nameLength = sizeof name;
        win::RegEnumValue(key, i, name, &nameLength, &type, data.data(), &size);
        // Trims to the size the second call reports, in case it is shorter than the first answer.
        data.resize(size);
        lines->push_back(relative + "|" + name + "|" + Describe(type, data));
    }
    for (win::DWORD i = 0;; ++i) {
        char name[512];
        win::DWORD nameLength = sizeof name;
        if (win::RegEnumKeyEx(key, i, name, &nameLength) != win::ERROR_SUCCESS) break;
        win::HKEY sub = nullptr;
        // A subkey that can't be opened for reading is skipped, and its values are left out of the
        // dump.
        if (win::RegOpenKeyEx(key, name, win::KEY_READ, &sub) != win::ERROR_SUCCESS) continue;
        DumpKey(sub, relative.empty() ? name : relative + "\\" + name, lines);
        win::RegCloseKey(sub);
    }
}

}  // namespace

// A missing key gives an empty vector rather than an error. Sorting makes the result independent
// of the registry's enumeration order, so tests can compare it with a sorted expectation.
std::vector<std::string> DumpTree(const std::string& path) {
    std::vector<std::string> lines;
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) !=
        win::ERROR_SUCCESS) {
        return lines;
    }
    DumpKey(key, "", &lines);
    win::RegCloseKey(key);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Returns "<no key>" or "<missing>" for the two failure cases. A found value gives the same text
// as a root-level DumpTree line, with the leading "|".
std::string DumpValue(const std::string& path, const std::string& name) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) !=
        win::ERROR_SUCCESS) {
        return "<no key>";
    }
    win::DWORD type = 0;
    win::DWORD size = 0;
    std::string line = "<missing>";
    if (win::RegQueryValueEx(key, name.c_str(), &type, nullptr, &size) == win::ERROR_SUCCESS) {
        std::vector<win::BYTE> data(size);
        win::RegQueryValueEx(key, name.c_str(), &type, data.data(), &size);
        line = "|" + name + "|" + Describe(type, data);
    }
    win::RegCloseKey(key);
    return line;
}

bool KeyExists(const std::string& path) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_READ, &key) !=
        win::ERROR_SUCCESS) {
        return false;
    }
    win::RegCloseKey(key);
    return true;
}

// If the key can't be created, the fatal assertion returns from this helper and nothing is
// written. A failed value write is only reported and the test goes on.
void PutRaw(const std::string& path, const std::string& name, win::DWORD type,
            const std::string& bytes) {
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, path.c_str(), win::KEY_ALL_ACCESS, &key),
              win::ERROR_SUCCESS);
    EXPECT_EQ(win::RegSetValueEx(key, name.c_str(), type,
                                 reinterpret_cast<const win::BYTE*>(bytes.data()),
                                 static_cast<win::DWORD>(bytes.size())),
              win::ERROR_SUCCESS);
    win::RegCloseKey(key);
}

void PutText(const std::string& path, const std::string& name, const std::string& text) {
    // One NUL is appended so the stored REG_SZ is terminated; Describe strips it again.
    PutRaw(path, name, win::REG_SZ, text + std::string(1, '\0'));
}

void PutDword(const std::string& path, const std::string& name, std::uint32_t value) {
    // Stores the value's 4 bytes in host memory order, which matches Describe's little-endian
    // decoding on a little-endian host.
    PutRaw(path, name, win::REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
}

// Both version keys are deleted first, so a previous call leaves nothing behind and "none" ends
// with neither key present. NT kinds write two values under the NT key and 9x kinds write one
// under the other key. An unknown kind still deletes both keys before the test fails.
void SetWindows(const std::string& kind) {
    const std::string nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string nine = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, nt.c_str());
    RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, nine.c_str());
    struct Version {
        const char* kind;
        const char* ntVersion;
        const char* ntBuild;
        const char* nineVersion;
    } const versions[] = {
        {"xp", "5.1", "2600", nullptr},        {"2000", "5.0", "2195", nullptr},
        {"nt4", "4.0", "1381", nullptr},       {"98", nullptr, nullptr, "4.10.1998"},
        {"95", nullptr, nullptr, "4.00.950"},  {"none", nullptr, nullptr, nullptr},
    };
    for (const Version& v : versions) {
        if (kind != v.kind) continue;
        if (v.ntVersion != nullptr) {
            PutText(nt, "CurrentVersion", v.ntVersion);
            PutText(nt, "CurrentBuildNumber", v.ntBuild);
        }
        if (v.nineVersion != nullptr) PutText(nine, "VersionNumber", v.nineVersion);
        return;
    }
    FAIL() << "unknown Windows kind " << kind;
}

void ProfileTest::SetUp() {
    // The scoped clock is installed before the temporary machine is created.
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
    machine_ = std::make_unique<testsupport::TempMachine>();
    wlapi::testing::ResetState();
    wlstore::LibraryProfiles().Reset();
}

void ProfileTest::TearDown() {
    // The library state is reset before the simulator, machine and clock are released, in reverse
    // order of their creation.
    wlapi::testing::ResetState();
    wlstore::LibraryProfiles().Reset();
    sim_.reset();
    machine_.reset();
    scopedClock_.reset();
}

// On failure, throws with the scenario name and the simulator's error text. The returned reference
// lives in sim_ and is valid until TearDown or the next StartSim.
sim::Simulator& ProfileTest::StartSim(const std::string& scenario) {
    std::string error;
    sim_ = sim::InProcessSim::Start(scenario, &error);
    if (!sim_) throw std::runtime_error("simulator " + scenario + ": " + error);
    return sim_->sim();
}

std::string ProfileTest::AdapterKey() { return wlstore::LibraryProfiles().AdapterKey(); }

}  // namespace profile_test
