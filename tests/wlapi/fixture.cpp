/*
 * Supports the library tests. Describe and PutLine turn trace entries and expected writes into the
 * same short text form. LibraryTest builds a virtual clock, a temporary machine and a reset
 * library for each test, starts an in-process simulator on demand and compares its trace as lines.
 * TearDown takes these down in reverse order. TextWords and AddressWords build the data words that
 * expected writes carry.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace wlapi_test {

std::string Describe(const sim::TraceEntry& e) {
    char text[64];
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
        // The record type is printed in four upper-case hex digits, so 0xFC03 becomes "get FC03".
        std::snprintf(text, sizeof text, "get %04X", e.type);
        return text;
    case sim::kFnPutInfo: {
        std::snprintf(text, sizeof text, "put %04X", e.type);
        std::string line = text;
        // data words follow the 12-byte block header
        for (std::size_t i = 1; i < e.length && 12 + 2 * i <= e.request.size(); ++i) {
            std::uint16_t word = static_cast<std::uint16_t>(e.request[10 + 2 * i] | e.request[11 + 2 * i] << 8);
            std::snprintf(text, sizeof text, " %04x", word);
            line += text;
        }
        return line;
    }
    }
    // Any other function is shown by its number.
    return "function " + std::to_string(e.function);
}

std::string PutLine(std::uint16_t type, std::initializer_list<std::uint16_t> words) {
    char text[16];
    // The format matches Describe exactly, so expected and traced lines compare as strings.
    std::snprintf(text, sizeof text, "put %04X", type);
    std::string line = text;
    for (std::uint16_t word : words) {
        std::snprintf(text, sizeof text, " %04x", word);
        line += text;
    }
    return line;
}

void LibraryTest::SetUp() {
    // Reached before the machine and library reset; TearDown releases them in reverse order.
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
    machine_ = std::make_unique<testsupport::TempMachine>();
    wlapi::testing::ResetState();
}

void LibraryTest::TearDown() {
    // The library is reset before the simulator goes away, and the simulator is destroyed before
    // the machine directory is removed.
    wlapi::testing::ResetState();
    sim_.reset();
    machine_.reset();
    scopedClock_.reset();
}

sim::Simulator& LibraryTest::StartSim(const std::string& scenario) {
    std::string error;
    sim_ = sim::InProcessSim::Start(scenario, &error);
    if (!sim_) {
        ADD_FAILURE() << "simulator " << scenario << ": " << error;
        // Throwing after ADD_FAILURE stops the test at this call rather than letting it use a
        // missing simulator.
        throw std::runtime_error(error);
    }
    return sim_->sim();
}

sim::Simulator& LibraryTest::StartSim(sim::Scenario scenario) {
    std::string error;
    sim_ = sim::InProcessSim::Start(std::move(scenario), &error);
    if (!sim_) {
        ADD_FAILURE() << "simulator: " << error;
        throw std::runtime_error(error);
    }
    return sim_->sim();
}

void LibraryTest::InstallWithoutDriver(const std::string& scenario) {
    StartSim(scenario);
    // Removing card 0 leaves the installed registry entries, so the library finds the adapter but
    // gets no answer.
    sim_->RemoveCard(0);
}

std::vector<std::string> LibraryTest::Requests(bool withoutConnection) const {
    std::vector<std::string> lines;
    if (!sim_) return lines;
    for (const sim::TraceEntry& e : sim_->sim().Trace()) {
        std::string line = Describe(e);
        // These three lines are the ones dropped as the connection sequence; a test that names
        // them must pass false.
        if (withoutConnection && (line == "connect" || line == "disconnect" || line == "get 0827")) continue;
        lines.push_back(line);
    }
    return lines;
}

void LibraryTest::ClearTrace() {
    if (sim_) sim_->sim().ClearTrace();
}

void LibraryTest::ConnectQuietly() {
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    // Clearing after the connect leaves only the requests the test itself causes.
    ClearTrace();
}

std::string LibraryTest::LastMessage() {
    std::string line = wlapi::ReturnString();
    auto open = line.find("] (");
    auto start = line.find("returned [");
    // For a line ending in "returned [!INTERVAL (0, <=, Val, <=, 14)] (WL_INVALID_PARAMETER, ...)"
    // this gives "!INTERVAL (0, <=, Val, <=, 14)"; if either marker is missing, the whole line is
    // returned.
    if (open == std::string::npos || start == std::string::npos) return line;
    start += std::strlen("returned [");
    return line.substr(start, open - start);
}

std::vector<std::uint16_t> TextWords(const std::string& text, std::size_t count) {
    // The result has 17 words: count, then 16 words holding up to 32 characters, two per word, low
    // byte first. For "abc", word 1 is 'a' | 'b'<<8 and word 2 is 'c'. Characters past 32 are
    // dropped, and count is taken from the argument, not from text.
    std::vector<std::uint16_t> words(17, 0);
    words[0] = static_cast<std::uint16_t>(count);
    for (std::size_t i = 0; i < text.size() && i < 32; ++i) {
        words[1 + i / 2] |= static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) << (8 * (i % 2)));
    }
    return words;
}

std::vector<std::uint16_t> AddressWords(const std::uint8_t (&a)[6]) {
    // Byte pairs go low byte first, so address bytes 01 02 give the word 0x0201.
    return {static_cast<std::uint16_t>(a[0] | a[1] << 8), static_cast<std::uint16_t>(a[2] | a[3] << 8),
            static_cast<std::uint16_t>(a[4] | a[5] << 8)};
}

}  // namespace wlapi_test
