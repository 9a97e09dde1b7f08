/*
 * Lets tests talk to the simulated adapter's device. Client opens the device by name and builds
 * each request as a Block stamped with the current connection context, function, length and type.
 * Exchange sends the Block through one DeviceIoControl call, and Block's accessors read the
 * little-endian header fields and data words of the reply. Connect has to succeed first so that
 * later blocks carry the context the device handed out. Text and TextOf pack and unpack a
 * length-prefixed string of up to 32 bytes as 16-bit words.
 */
#include "client.h"

#include <algorithm>
#include <cstring>

namespace simtest {

namespace {
// Little-endian 16-bit read and write, matching the block layout whatever the host's byte order.
std::uint16_t At16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

// Bytes 0 to 3 hold the connection context, little-endian. The top byte is widened to 32 bits
// before its shift so the shift cannot overflow int.
std::uint32_t Block::context() const {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}
std::uint16_t Block::result() const { return At16(&bytes[4]); }
std::uint16_t Block::length() const { return At16(&bytes[8]); }
std::uint16_t Block::type() const { return At16(&bytes[10]); }
std::uint16_t Block::word(std::size_t i) const { return At16(&bytes[12 + 2 * i]); }
std::vector<std::uint16_t> Block::words() const {
    std::vector<std::uint16_t> w;
    // length is one more than the number of data words, as Put sets it. So length 5 gives 4 words,
    // 0 or 1 gives none, and at most 4096 are read.
    std::size_t n = length() > 1 ? std::min<std::size_t>(length() - 1u, 4096) : 0;
    for (std::size_t i = 0; i < n; ++i) w.push_back(word(i));
    return w;
}

// On failure the handle stays invalid and lastError_ keeps the system error; open() tells the
// caller which case happened.
Client::Client(const std::string& deviceName) {
    std::string path = "\\\\.\\" + deviceName;
    handle_ = win::CreateFile(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                              win::OPEN_EXISTING, 0);
    if (handle_ == INVALID_HANDLE_VALUE) lastError_ = win::GetLastError();
}

Client::~Client() {
    if (handle_ != INVALID_HANDLE_VALUE) win::CloseHandle(handle_);
}

bool Client::open() const { return handle_ != INVALID_HANDLE_VALUE; }

// The request OID goes in as the 4-byte input and b.bytes is the output buffer, so the reply is
// read back from the same block.
bool Client::Exchange(Block& b) {
    std::uint32_t oid = sim::kOidUilRequest;
    win::DWORD returned = 0;
    if (!win::DeviceIoControl(handle_, sim::kIoctlQueryGlobalStats, &oid, 4, b.bytes.data(),
                              static_cast<win::DWORD>(b.bytes.size()), &returned)) {
        lastError_ = win::GetLastError();
        return false;
    }
    // A success clears the error left by an earlier call.
    lastError_ = 0;
    return true;
}

// Stamps the current context, then writes function, length and type; callers fill the result and
// data fields themselves.
Block Client::Make(std::uint16_t fn, std::uint16_t length, std::uint16_t type) {
    Block b;
    b.bytes[0] = static_cast<std::uint8_t>(context_);
    b.bytes[1] = static_cast<std::uint8_t>(context_ >> 8);
    b.bytes[2] = static_cast<std::uint8_t>(context_ >> 16);
    b.bytes[3] = static_cast<std::uint8_t>(context_ >> 24);
    Put16(&b.bytes[6], fn);
    Put16(&b.bytes[8], length);
    Put16(&b.bytes[10], type);
    return b;
}

Block Client::Connect() {
    Block b = Make(sim::kFnConnect, 2, 0);
    // On connect the result field carries a value in. Only when the reply's result is 0 is the
    // returned context kept, so that Make stamps it on every later block.
    Put16(&b.bytes[4], 69);
    if (Exchange(b) && b.result() == 0) context_ = b.context();
    return b;
}
Block Client::Disconnect() {
    Block b = Make(sim::kFnDisconnect, 0, 0);
    Exchange(b);
    return b;
}
Block Client::Action(std::uint16_t code) {
    Block b = Make(sim::kFnAction, 4097, code);
    Exchange(b);
    return b;
}
Block Client::Get(std::uint16_t type, std::uint16_t length) {
    Block b = Make(sim::kFnGetInfo, length, type);
    Exchange(b);
    return b;
}
Block Client::Put(std::uint16_t type, const std::vector<std::uint16_t>& data) {
    Block b = Make(sim::kFnPutInfo, static_cast<std::uint16_t>(data.size() + 1), type);
    for (std::size_t i = 0; i < data.size(); ++i) Put16(&b.bytes[12 + 2 * i], data[i]);
    Exchange(b);
    return b;
}
Block Client::PutBytes(std::uint16_t type, const std::string& bytes) {
    // The length counts words as bytes/2 + 1, so an odd byte count rounds down. The copy is capped
    // at the size of the data area.
    Block b = Make(sim::kFnPutInfo, static_cast<std::uint16_t>(bytes.size() / 2 + 1), type);
    std::memcpy(&b.bytes[12], bytes.data(), std::min<std::size_t>(bytes.size(), sim::kBlockDataSize));
    Exchange(b);
    return b;
}
Block Client::Diag(const std::vector<std::uint8_t>& msg, std::uint16_t type) {
    Block b = Make(sim::kFnDiagMsg, static_cast<std::uint16_t>(msg.size()), type);
    std::memcpy(&b.bytes[12], msg.data(), msg.size());
    Exchange(b);
    return b;
}

// Word 0 holds the full length, even beyond 32, and words 1 to 16 hold up to 32 bytes, low byte
// first. For example, "ab" gives 2, then 0x6261.
std::vector<std::uint16_t> Text(const std::string& s) {
    std::vector<std::uint16_t> w(17, 0);
    w[0] = static_cast<std::uint16_t>(s.size());
    for (std::size_t i = 0; i < s.size() && i < 32; ++i) {
        w[1 + i / 2] |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[i]) << (8 * (i % 2)));
    }
    return w;
}

// Reverses Text: reads words[0] characters, but never more than 32 and never past the words given.
std::string TextOf(const std::vector<std::uint16_t>& words) {
    std::string s;
    if (words.empty()) return s;
    for (std::size_t i = 0; i < words[0] && i < 32 && 1 + i / 2 < words.size(); ++i) {
        s.push_back(static_cast<char>((words[1 + i / 2] >> (8 * (i % 2))) & 0xFF));
    }
    return s;
}

}  // namespace simtest
