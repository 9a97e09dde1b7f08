// A minimal driver client for the simulator tests: builds request blocks
// and sends them through the machine's device I/O control.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"
#include "sim/sim.h"

namespace simtest {

/// One request block (8204 bytes) with accessors.
struct Block {
    std::array<std::uint8_t, sim::kBlockSize> bytes{};
    std::uint32_t context() const;
    std::uint16_t result() const;
    std::uint16_t length() const;
    std::uint16_t type() const;
    std::uint16_t word(std::size_t i) const;  ///< data word i
    std::vector<std::uint16_t> words() const;  ///< data words as the length word says (capped)
};

/// An open device with helpers for the six requests.
class Client {
public:
    explicit Client(const std::string& deviceName);  ///< name without "\\.\"
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool open() const;

    /// Sends a prepared block; false when the control call failed (error in lastError()).
    bool Exchange(Block& b);
    win::DWORD lastError() const { return lastError_; }

    Block Connect();
    Block Disconnect();
    Block Action(std::uint16_t code);
    Block Get(std::uint16_t type, std::uint16_t length);
    Block Put(std::uint16_t type, const std::vector<std::uint16_t>& data);
    Block PutBytes(std::uint16_t type, const std::string& bytes);
    Block Diag(const std::vector<std::uint8_t>& msg, std::uint16_t type = 0);

private:
    Block Make(std::uint16_t fn, std::uint16_t length, std::uint16_t type);
    win::HANDLE handle_;
    std::uint32_t context_ = 0;
    win::DWORD lastError_ = 0;
};

/// Counted-text words of a text.
std::vector<std::uint16_t> Text(const std::string& s);
/// The text of counted-text data words.
std::string TextOf(const std::vector<std::uint16_t>& words);

}  // namespace simtest
