/*
 * Builds the helpers of the information tests: text descriptions of simulator trace entries, raw
 * frames for scan results and link answers, a scripted driver, a log capture and the InfoTest
 * fixture. The scripted driver sits in front of a Simulator. It answers mailbox reads with frames
 * queued by Push, handing them out in push order, and forwards every other device request
 * unchanged. LogCapture moves the process into a scratch directory so the library's log lands
 * where Text can read it. InfoTest resets the library's process-wide state before and after each
 * test and reads the trace of whichever driver was started.
 */
#include "fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame.h"
#include "scan_store.h"
#include "wlapi/store/profile_store.h"

namespace wlapi_info {

namespace {

// Reads a little-endian 16-bit word: bytes {0x34, 0x12} give 0x1234.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Writes v little-endian, low byte first, matching Get16.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Formats info requests with a four-digit uppercase hex record type, so type 0xFD43 becomes "get
// FD43". Any function not listed falls through to "function N" with its decimal number.
std::string Describe(const sim::TraceEntry& e) {
    char text[32];
    switch (e.function) {
    case sim::kFnConnect:
        return "connect";
    case sim::kFnDisconnect:
        return "disconnect";
    case sim::kFnAction:
        return "action " + std::to_string(e.type);
    case sim::kFnDiagMsg:
        return "diag " + std::to_string(e.length);
    case sim::kFnGetInfo:
        std::snprintf(text, sizeof text, "get %04X", e.type);
        return text;
    case sim::kFnPutInfo:
        std::snprintf(text, sizeof text, "put %04X", e.type);
        return text;
    }
    return "function " + std::to_string(e.function);
}

// Lays out the 50 bytes as channel at 0, noise at 2, signal at 4, BSSID at 6–11, beacon at 12,
// capability at 14, name length at 16 and name at 18–49. nameLength is written as given and is not
// derived from name, so a test can claim a length that the name does not have.
std::vector<std::uint8_t> ScanEntryBytes(std::uint16_t channel, std::uint16_t noise, std::uint16_t signal,
                                         const std::array<std::uint8_t, 6>& bssid, std::uint16_t beacon,
                                         std::uint16_t capability, std::uint16_t nameLength,
                                         const std::string& name) {
    std::vector<std::uint8_t> e(50, 0);
    Put16(&e[0], channel);
    Put16(&e[2], noise);
    Put16(&e[4], signal);
    std::memcpy(&e[6], bssid.data(), 6);
    Put16(&e[12], beacon);
    Put16(&e[14], capability);
    Put16(&e[16], nameLength);
    // At most 32 name bytes are copied. A longer name is cut off, and a shorter one leaves the
    // zero fill after it.
    std::memcpy(&e[18], name.data(), std::min<std::size_t>(name.size(), 32));
    return e;
}

MailboxFrame ScanFrame(const std::vector<std::vector<std::uint8_t>>& entries) {
    MailboxFrame f;
    f.type = 0xF101;
    for (const auto& e : entries) f.bytes.insert(f.bytes.end(), e.begin(), e.end());
    // The length word counts 16-bit words plus one. For one 50-byte entry that is 25 + 1 = 26.
    f.length = static_cast<std::uint16_t>(f.bytes.size() / 2 + 1);
    return f;
}

MailboxFrame LinkAnswerFrame(const std::string& name, bool terminated) {
    MailboxFrame f;
    f.type = 0x0822;
    // bytes are counted from the record's length word: data starts at 4
    f.bytes.assign(126, terminated ? 0 : 'x');
    // The name goes at index 72 of the data, which is byte 76 counted from the length word. It is
    // cut to the 54 bytes left in the 126-byte data.
    std::memcpy(&f.bytes[72], name.data(), std::min<std::size_t>(name.size(), f.bytes.size() - 72));
    if (terminated) f.bytes[72 + name.size()] = 0;
    // 126 data bytes give 63 words, plus one: a length word of 64.
    f.length = static_cast<std::uint16_t>(f.bytes.size() / 2 + 1);
    return f;
}

// Returns nullptr with error filled when the scenario does not load or does not install. Each
// device object of adapter 0 gets an in-process device whose requests go to Handle.
std::unique_ptr<ScriptedDriver> ScriptedDriver::Start(const std::string& scenario, std::string* error) {
    auto s = sim::LoadScenario(scenario, error);
    if (!s) return nullptr;
    std::unique_ptr<ScriptedDriver> d(new ScriptedDriver());
    d->sim_ = std::make_unique<sim::Simulator>(std::move(*s));
    if (!d->sim_->Install(error)) return nullptr;
    // The raw pointer lets the device callbacks reach Handle. They are valid only while this
    // driver lives, which is why the destructor clears devices_ first.
    ScriptedDriver* self = d.get();
    for (const auto& object : d->sim_->DeviceObjects(0)) {
        d->devices_.push_back(std::make_unique<platform::InProcessDevice>(
            object, [self](platform::DeviceRequest& r) { return self->Handle(r); }));
    }
    for (const auto& [name, target] : d->sim_->DosNames(0)) {
        // Only names that were actually defined are recorded, so the destructor removes nothing it
        // did not add.
        if (win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, name.c_str(), target.c_str()))
            d->dosNames_.emplace_back(name, target);
    }
    return d;
}

ScriptedDriver::~ScriptedDriver() {
    // Devices go first so that no callback can run into a half-destroyed driver while the DOS
    // names are removed.
    devices_.clear();
    for (const auto& [name, target] : dosNames_) {
        // With the exact-match flag, only the definition pointing at this target is removed.
        win::DefineDosDevice(win::DDD_RAW_TARGET_PATH | win::DDD_REMOVE_DEFINITION | win::DDD_EXACT_MATCH_ON_REMOVE,
                             name.c_str(), target.c_str());
    }
}

std::uint32_t ScriptedDriver::Handle(platform::DeviceRequest& r) {
    auto& block = r.output;
    // Intercepts only a full-sized block that is a get-info of record 0x0820. Anything shorter or
    // different goes to the simulator untouched, which also records it in the trace.
    if (block.size() < sim::kBlockSize || Get16(&block[6]) != sim::kFnGetInfo || Get16(&block[10]) != 0x0820)
        return sim_->Handle(0, r);
    ++mailboxReads_;
    MailboxFrame f;
    // An exhausted script answers type 0x0820 with length 1 and no data, which is an empty
    // mailbox.
    if (script_.empty()) {
        f.type = 0x0820;
        f.length = 1;
    } else {
        f = std::move(script_.front());
        script_.pop_front();
    }
    Put16(&block[4], 0);
    Put16(&block[8], f.length);
    Put16(&block[10], f.type);
    // Frame data longer than the block's data area is cut to kBlockDataSize.
    if (!f.bytes.empty()) std::memcpy(&block[12], f.bytes.data(), std::min(f.bytes.size(), sim::kBlockDataSize));
    // Reports the whole block as returned, whatever the frame's length word claims.
    r.bytesReturned = static_cast<std::uint32_t>(block.size());
    return 0;
}

LogCapture::LogCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wlapi-log-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // Creates an empty wllog.txt in the scratch directory.
    std::ofstream(dir_ / "wllog.txt").flush();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Resetting after the directory change makes the library choose its log afresh in the new
    // working directory.
    wlapi::testing::ResetLog();
}

LogCapture::~LogCapture() {
    // The log is reset before leaving the directory so that no later write goes into the directory
    // being removed.
    wlapi::testing::ResetLog();
    std::error_code ignored;
    // The error_code overloads keep the destructor from throwing.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

std::string LogCapture::Text() const {
    std::ifstream in(dir_ / "wllog.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scoped clock is installed before anything else runs, and the library state is reset after
// the temporary machine exists.
void InfoTest::SetUp() {
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
    machine_ = std::make_unique<testsupport::TempMachine>();
    wlapi::testing::ResetState();
    wlapi::testing::ResetScanStore();
    wlstore::LibraryProfiles().Reset();
}

// Library state is reset while the driver and machine still exist. The simulator and scripted
// driver are then torn down before the machine and the clock they were built on.
void InfoTest::TearDown() {
    wlapi::testing::ResetState();
    wlapi::testing::ResetScanStore();
    wlstore::LibraryProfiles().Reset();
    sim_.reset();
    scripted_.reset();
    machine_.reset();
    scopedClock_.reset();
}

sim::Simulator& InfoTest::StartSim(const std::string& scenario) {
    std::string error;
    sim_ = sim::InProcessSim::Start(scenario, &error);
    if (!sim_) throw std::runtime_error("simulator: " + error);
    return sim_->sim();
}

ScriptedDriver& InfoTest::StartScripted(const std::string& scenario) {
    std::string error;
    scripted_ = ScriptedDriver::Start(scenario, &error);
    if (!scripted_) throw std::runtime_error("scripted driver: " + error);
    return *scripted_;
}

// Reads the plain simulator when one was started and otherwise the scripted driver's, so one of
// the two must have been started.
std::vector<std::string> InfoTest::Requests() const {
    std::vector<std::string> out;
    const sim::Simulator& s = sim_ ? sim_->sim() : scripted_->sim();
    for (const auto& e : s.Trace()) out.push_back(Describe(e));
    return out;
}

std::size_t InfoTest::Count(const std::string& description) const {
    std::size_t n = 0;
    // Each match adds the bool, that is one.
    for (const auto& r : Requests()) n += r == description;
    return n;
}

void InfoTest::ClearTrace() { Sim().ClearTrace(); }

std::string InfoTest::LastExitLine() { return wlapi::ReturnString(); }

// Returns the text between "returned [" and the following "] (". For "... returned [NORMAL RETURN]
// (WL_COMPATIBLE, ...)" that is "NORMAL RETURN". The whole line is returned when either marker is
// missing.
std::string InfoTest::LastMessage() {
    std::string line = wlapi::ReturnString();
    auto open = line.find("returned [");
    auto close = line.find("] (", open);
    if (open == std::string::npos || close == std::string::npos) return line;
    // Skips the 10 characters of "returned [".
    open += 10;
    return line.substr(open, close - open);
}

}  // namespace wlapi_info
