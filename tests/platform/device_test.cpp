/*
 * Tests the platform's Windows-style device objects. A DOS name made with DefineDosDevice leads
 * CreateFile to an NT device or VxD, published either in process or by a DeviceServer over a Unix
 * SOCK_SEQPACKET socket, and DeviceIoControl carries each request to a handler such as Driver. The
 * parameterized DeviceTransport suite runs the same cases over both transports through Host.
 * DeviceSocket tests probe the socket side with raw and hand-made peers, kept connections, fork,
 * concurrent clients and the connection limit. DosDevices and DeviceHandles cover the name table
 * and handle lifetimes; the fixtures lower the answer timeout to 300 in SetUp and set it back to
 * 3000 in TearDown.
 */
#include "platform/device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "support/fault_check.h"
#include "support/temp_machine.h"

using namespace win;
using platform::DeviceObjectName;
using platform::DeviceRequest;

namespace {

// For output bytes past the input, kEcho complements whatever the caller's output buffer held, so
// these tests can see that the caller's buffer contents reach the handler over both transports.
constexpr DWORD kEcho = 0x00220004;     // output := input, filled with ~input after it
constexpr DWORD kFail = 0x00220008;     // answers ERROR_NOT_SUPPORTED
constexpr DWORD kHang = 0x0022000C;     // never answers
constexpr DWORD kGoodbye = 0x00220010;  // server drops the connection

// Test handler shared by every transport: it answers ERROR_SUCCESS only for kEcho, gives
// kDeviceNoAnswer for kHang, and gives ERROR_INVALID_PARAMETER for any code it does not know.
std::uint32_t Driver(DeviceRequest& r) {
    switch (r.code) {
        case kEcho:
            for (std::size_t i = 0; i < r.output.size(); ++i) {
                // Example: with 2 input bytes "ab" and 4 output bytes holding 0x00, the result is
                // 'a', 'b', 0xff, 0xff.
                r.output[i] =
                    i < r.input.size() ? r.input[i] : static_cast<std::uint8_t>(~r.output[i]);
            }
            // The whole output buffer counts as returned, even when the input was shorter.
            r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
            return ERROR_SUCCESS;
        case kFail:
            return ERROR_NOT_SUPPORTED;
        case kHang:
            return platform::kDeviceNoAnswer;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

// One device transport, in process or through a socket served by a thread.
class Host {
  public:
    virtual ~Host() = default;
    // Makes name reachable as \Device\name; DeviceTransport pairs this with a DOS name of its own.
    virtual void Publish(const std::string& name) = 0;
    // Takes the object away while handles may still refer to it.
    virtual void Withdraw() = 0;
};

class InProcessHost : public Host {
  public:
    void Publish(const std::string& name) override {
        device_ = std::make_unique<platform::InProcessDevice>(
            DeviceObjectName{DeviceObjectName::Kind::NtDevice, name}, Driver);
    }
    // Destroying the InProcessDevice is what withdraws the object.
    void Withdraw() override { device_.reset(); }

  private:
    std::unique_ptr<platform::InProcessDevice> device_;
};

class SocketHost : public Host {
  public:
    // Withdraw stops the serving thread before server_ and object_ are destroyed.
    ~SocketHost() override { Withdraw(); }
    void Publish(const std::string& name) override {
        object_ = {DeviceObjectName::Kind::NtDevice, name};
        std::string error;
        // ASSERT_TRUE in a void method only returns from Publish, so a failed publish still ends
        // the test as failed, and no serving thread is started.
        ASSERT_TRUE(server_.Publish(
            object_,
            [this](DeviceRequest& r) {
                // Withdraws its own object from inside the handler, then gives no answer, so the
                // client sees the connection drop instead of waiting out the timeout.
                if (r.code == kGoodbye) {
                    server_.Withdraw(object_);
                    return platform::kDeviceNoAnswer;
                }
                return Driver(r);
            },
            &error))
            << error;
        // The thread serves until Withdraw or destruction requests a stop through the stop token.
        thread_ = std::jthread([this](std::stop_token stop) { server_.Serve(stop); });
    }
    void Withdraw() override {
        // The thread is joined before the object is withdrawn, so no handler is still running when
        // the name goes away.
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        server_.Withdraw(object_);
    }

  private:
    // Declared before thread_, so when members are destroyed the jthread, which uses server_,
    // stops and joins first.
    platform::DeviceServer server_;
    DeviceObjectName object_;
    std::jthread thread_;
};

struct TransportCase {
    const char* name;
    // Factory called once per test in SetUp; name becomes the suffix of the instantiated test
    // names.
    std::function<std::unique_ptr<Host>()> make;
};

class DeviceTransport : public ::testing::TestWithParam<TransportCase> {
  protected:
    void SetUp() override {
        // Short timeout keeps the kHang test quick; TearDown sets it back to 3000 for the tests
        // that follow.
        platform::SetDeviceAnswerTimeout(300);
        host_ = GetParam().make();
        host_->Publish("WLTEST0");
        // The DOS name differs in case from the one Open uses, so every test here also checks
        // case-insensitive lookup.
        ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLTest", "\\Device\\WLTEST0"));
    }
    void TearDown() override {
        // The host goes before machine_, the member declared first, so the object is withdrawn
        // while its machine still exists.
        host_.reset();
        platform::SetDeviceAnswerTimeout(3000);
    }
    HANDLE Open() {
        return CreateFile("\\\\.\\wltest", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    }

    testsupport::TempMachine machine_;
    std::unique_ptr<Host> host_;
};

TEST_P(DeviceTransport, RoundTripOfAFullBlock) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // Only 8204 bytes are passed as the output size; the 16 extra bytes filled with 0xbd catch
    // writes past it.
    std::vector<std::uint8_t> in(100), out(8204 + 16, 0xbd);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < 8204; ++i) out[i] = static_cast<std::uint8_t>(i);
    // Starting value that no success or failure path sets, to show the call overwrote it.
    DWORD returned = 0xdeadbeef;
    ASSERT_TRUE(DeviceIoControl(h, kEcho, in.data(), 100, out.data(), 8204, &returned))
        << GetLastError();
    EXPECT_EQ(returned, 8204u);
    for (std::size_t i = 0; i < 8204; ++i) {
        // Example: byte 200 holds 0xC8 before the call and must come back as 0x37; bytes below 100
        // come back as in[i] = i * 7 truncated to 8 bits.
        const auto want =
            i < 100 ? in[i] : static_cast<std::uint8_t>(~static_cast<std::uint8_t>(i));
        ASSERT_EQ(out[i], want) << "byte " << i;
    }
    for (std::size_t i = 8204; i < out.size(); ++i) ASSERT_EQ(out[i], 0xbd) << "overrun at " << i;
    EXPECT_TRUE(CloseHandle(h));
}

TEST_P(DeviceTransport, DriverErrorBecomesLastError) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t out[4] = {};
    DWORD returned = 0xdeadbeef;
    EXPECT_FALSE(DeviceIoControl(h, kFail, nullptr, 0, out, sizeof out, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // A failed request must also reset the returned count to zero.
    EXPECT_EQ(returned, 0u);
    // The handle stays usable after a failed request.
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "ab", 2, out, sizeof out, &returned));
    CloseHandle(h);
}

TEST_P(DeviceTransport, UnansweredRequestTimesOutAndTheHandleRecovers) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t out[8] = {};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, kHang, nullptr, 0, out, sizeof out, &returned));
    // kHang gives no answer, so the call waits out the 300 timeout set in SetUp.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // The same handle must still carry the next request after a timed-out one.
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "xyz", 3, out, sizeof out, &returned)) << GetLastError();
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
    CloseHandle(h);
}

TEST_P(DeviceTransport, HandleFailsOnceTheObjectIsGone) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Withdraws the object while h is still open; the DOS name stays defined.
    host_->Withdraw();
    std::uint8_t out[4] = {};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, kEcho, nullptr, 0, out, sizeof out, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // Closing a handle whose object is gone still succeeds.
    EXPECT_TRUE(CloseHandle(h));
    // The DOS name is still defined, but with no object behind it the open reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_P(DeviceTransport, FaultPointsFailOpenAndRequest) {
    {
        // Each block bounds the EXPECT_FAULT_FIRES scope for the named fault point; the Open after
        // the first block is expected to succeed.
        EXPECT_FAULT_FIRES(fault, "device.open");
        EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        EXPECT_FAULT_FIRES(fault, "device.ioctl");
        std::uint8_t out[4] = {};
        // The bytes-returned pointer may be null.
        EXPECT_FALSE(DeviceIoControl(h, kEcho, nullptr, 0, out, sizeof out, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
    CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, DeviceTransport,
    ::testing::Values(
        TransportCase{"InProcess", [] { return std::unique_ptr<Host>(new InProcessHost); }},
        TransportCase{"Socket", [] { return std::unique_ptr<Host>(new SocketHost); }}),
    [](const auto& info) { return std::string(info.param.name); });

class DeviceSocket : public ::testing::Test {
  protected:
    // The timeout handling is the same as in DeviceTransport, but each test here sets up its own
    // server or peer.
    void SetUp() override { platform::SetDeviceAnswerTimeout(300); }
    void TearDown() override { platform::SetDeviceAnswerTimeout(3000); }
    testsupport::TempMachine machine_;
};

TEST_F(DeviceSocket, ServerClosingTheConnectionFailsTheCall) {
    SocketHost host;
    host.Publish("WLBYE");
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLBYE", "\\Device\\WLBYE"));
    HANDLE h = CreateFile("\\\\.\\WLBYE", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t out[4] = {};
    DWORD returned = 0;
    // The handler withdraws the object and gives no answer; the client must report
    // ERROR_DEVICE_NOT_CONNECTED, not ERROR_SEM_TIMEOUT.
    EXPECT_FALSE(DeviceIoControl(h, kGoodbye, nullptr, 0, out, sizeof out, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle(h);
}

// The socket address of device object name in the machine.
sockaddr_un DeviceAddress(const char* name) {
    // The socket file of a published NT device lives under the machine directory's Device folder.
    const auto path = platform::MachineDir() / "Device" / name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most sizeof sun_path - 1 bytes; the zero-initialized address keeps the last byte
    // as the terminator, so longer paths are cut short.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// A socket connected to device object name as any client could, -1 on failure.
int ConnectRaw(const char* name) {
    // SOCK_SEQPACKET keeps message boundaries, so each send below is taken as exactly one request.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un addr = DeviceAddress(name);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(DeviceSocket, MalformedRequestDropsOnlyThatClient) {
    SocketHost host;
    host.Publish("WLMAL");
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLMAL", "\\Device\\WLMAL"));
    HANDLE good = CreateFile("\\\\.\\WLMAL", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(good, INVALID_HANDLE_VALUE);

    // A second client speaking the wire protocol directly, next to the well-behaved handle.
    const int raw = ConnectRaw("WLMAL");
    ASSERT_GE(raw, 0);
    const std::uint8_t lies[12] = {4, 0, 0x22, 0, 0xff, 0xff,
                                   0, 0, 0,    0, 0,    0};  // claims 65535 input bytes
    // The 12 bytes are sent as one message, with none of the input they claim to carry.
    ASSERT_EQ(send(raw, lies, sizeof lies, 0), static_cast<ssize_t>(sizeof lies));
    char answer[16];
    // recv returning 0 means the server closed this connection in an orderly way.
    EXPECT_EQ(recv(raw, answer, sizeof answer, 0), 0)
        << "the server should hang up on a malformed request";
    close(raw);

    std::uint8_t out[2] = {};
    DWORD returned = 0;
    // The other connection must go on being served after the bad client was dropped.
    EXPECT_TRUE(DeviceIoControl(good, kEcho, "ok", 2, out, sizeof out, &returned))
        << GetLastError();
    CloseHandle(good);
}

// The listening socket of a hand-made server for device object name; -1
// when it cannot be set up.
int HandMadeListener(const char* name) {
    int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un addr = DeviceAddress(name);
    // A backlog of 4 is enough for the single client each hand-made server expects.
    if (bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

TEST_F(DeviceSocket, MalformedAnswersFailTheCallAndLeaveTheOutputAlone) {
    // A hand-made server that answers every request with the next canned reply.
    const std::vector<std::vector<std::uint8_t>> replies = {
        {0, 0, 0, 0},                                      // shorter than the answer header
        {0, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8},  // claims 9 bytes returned of 8
        std::vector<std::uint8_t>(8 + 8 + 1, 0),           // longer than header plus output
    };
    const int listener = HandMadeListener("WLBAD");
    ASSERT_GE(listener, 0);
    // Accepts only one connection, so the second and third calls are answered only if the handle
    // keeps using that same connection after a malformed answer.
    std::thread server([&] {
        int c = accept(listener, nullptr, nullptr);
        std::uint8_t request[64];
        for (const auto& reply : replies) {
            if (recv(c, request, sizeof request, 0) <= 0) break;
            // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE in the test
            // process.
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        // Waits for the client to hang up so the socket is not closed under a call still in
        // flight.
        recv(c, request, sizeof request, 0);  // until the client hangs up
        close(c);
    });
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLBAD", "\\Device\\WLBAD"));
    HANDLE h = CreateFile("\\\\.\\WLBAD", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        std::uint8_t out[8];
        // The 0xbd fill shows that none of the malformed answers wrote into the caller's buffer.
        std::memset(out, 0xbd, sizeof out);
        DWORD returned = 0xdeadbeef;
        // Each loop pass takes the next canned reply in order, so SCOPED_TRACE(i) names the
        // failing reply.
        EXPECT_FALSE(DeviceIoControl(h, kEcho, nullptr, 0, out, sizeof out, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
        EXPECT_EQ(returned, 0u);
        for (std::uint8_t b : out) EXPECT_EQ(b, 0xbd);
    }
    CloseHandle(h);
    server.join();
    close(listener);
}

// Opens name, echoes value through it and closes it: ERROR_SUCCESS when the
// answer carried the value back.
DWORD EchoThrough(const char* name, std::uint32_t value) {
    HANDLE h = CreateFile(name, GENERIC_READ, 0, OPEN_EXISTING, 0);
    // An open failure is passed on as its own error code, which lets callers tell a missing object
    // from a bad answer.
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    std::uint32_t out = 0;
    DWORD returned = 0;
    DWORD e = ERROR_SUCCESS;
    // Example: value 7 must come back as out 7 with returned 4; a wrong value or length gives
    // ERROR_GEN_FAILURE.
    if (!DeviceIoControl(h, kEcho, &value, sizeof value, &out, sizeof out, &returned))
        e = GetLastError();
    else if (returned != sizeof out || out != value)
        e = ERROR_GEN_FAILURE;
    CloseHandle(h);
    return e;
}

// A closed handle leaves its connection for the next open of the same object
// in the process; that must never lead anywhere a new connection would not.
TEST_F(DeviceSocket, KeptConnectionsLeadOnlyToTheObjectThatIsPublished) {
    SocketHost host;
    host.Publish("WLKEEP");
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLKEEP", "\\Device\\WLKEEP"));
    // This first echo leaves a kept connection to the published socket.
    EXPECT_EQ(EchoThrough("\\\\.\\WLKEEP", 1), static_cast<DWORD>(ERROR_SUCCESS));
    host.Withdraw();
    // After withdrawal, the kept connection must not let the open succeed; it must fail just as a
    // fresh lookup would.
    EXPECT_EQ(EchoThrough("\\\\.\\WLKEEP", 2), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    host.Publish("WLKEEP");  // a new socket, perhaps with the old one's inode number
    // A reopen after republishing must reach the new socket and not the old kept connection.
    EXPECT_EQ(EchoThrough("\\\\.\\WLKEEP", 3), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(DeviceSocket, KeptConnectionWhoseServerHungUpIsNotUsedAgain) {
    // A hand-made server that answers one request per connection and then
    // hangs up, its socket staying in place.
    const int listener = HandMadeListener("WLHUP");
    ASSERT_GE(listener, 0);
    std::promise<void> firstClosed;
    std::thread server([&] {
        for (int round = 0; round < 2; ++round) {
            int c = accept(listener, nullptr, nullptr);
            std::uint8_t request[64];
            const ssize_t n = recv(c, request, sizeof request, 0);
            // Answers only a request of a 12-byte header plus 4 input and 4 output bytes, as
            // EchoThrough sends; the reply is an 8-byte header followed by the 4 input bytes
            // copied from offset 12.
            if (n == 12 + 4 + 4) {
                std::uint8_t answer[8 + 4] = {0, 0, 0, 0, 4, 0, 0, 0};
                std::memcpy(answer + 8, request + 12, 4);
                send(c, answer, sizeof answer, MSG_NOSIGNAL);
            }
            close(c);
            // The promise tells the client that the first connection is now closed on the server
            // side.
            if (round == 0) firstClosed.set_value();
        }
    });
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLHUP", "\\Device\\WLHUP"));
    EXPECT_EQ(EchoThrough("\\\\.\\WLHUP", 7), static_cast<DWORD>(ERROR_SUCCESS));
    // Waiting here makes sure the second echo starts after the hang-up, so a reused kept
    // connection would really be dead.
    firstClosed.get_future().wait();
    // Succeeds only if the client drops the dead kept connection and connects again; the server
    // accepts that second connection.
    EXPECT_EQ(EchoThrough("\\\\.\\WLHUP", 8), static_cast<DWORD>(ERROR_SUCCESS));
    server.join();
    close(listener);
}

TEST_F(DeviceSocket, ForkedChildDoesNotShareAKeptConnection) {
    SocketHost host;
    host.Publish("WLFORK");
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLFORK", "\\Device\\WLFORK"));
    // This echo before fork leaves a kept connection that the child would inherit.
    ASSERT_EQ(EchoThrough("\\\\.\\WLFORK", 1), static_cast<DWORD>(ERROR_SUCCESS));
    // Parent and child both go on opening the object; had the child kept the
    // parent's connection, answers would cross between them.
    constexpr int kRounds = 300;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Distinct value ranges per process, e.g. parent round 5 sends 0x20005 and the child 0x10005,
    // so a crossed answer fails EchoThrough's value check.
    const std::uint32_t tag = child == 0 ? 0x10000u : 0x20000u;
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        if (EchoThrough("\\\\.\\WLFORK", tag + static_cast<std::uint32_t>(i)) != ERROR_SUCCESS)
            ++failures;
    }
    // The child leaves with _exit, which skips destructors and atexit handlers; the SocketHost
    // destructor would otherwise try to stop a serving thread that exists only in the parent. The
    // result is passed back through the exit status.
    if (child == 0) _exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's answers were wrong";
    EXPECT_EQ(failures, 0);
}

TEST_F(DeviceSocket, HandlersRunOneAtATimeWhicheverConnectionAsks) {
    // Each connection is read by a thread of its own; the handler must still
    // never be entered twice at once.
    platform::DeviceServer server;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::string error;
    ASSERT_TRUE(server.Publish(
        {DeviceObjectName::Kind::NtDevice, "WLONE"},
        [&](DeviceRequest& r) {
            // A nonzero previous count means another call was already inside the handler.
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            // The pause widens the window in which an overlapping call would be seen.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            inside.fetch_sub(1);
            return Driver(r);
        },
        &error))
        << error;
    // Declared after server and the counters, so it is destroyed first, stopping and joining
    // before anything the handler uses goes away.
    std::jthread serve([&](std::stop_token stop) { server.Serve(stop); });
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLONE", "\\Device\\WLONE"));
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> clients;
        for (std::uint32_t t = 0; t < 4; ++t) {
            clients.emplace_back([&, t] {
                HANDLE h = CreateFile("\\\\.\\WLONE", GENERIC_READ, 0, OPEN_EXISTING, 0);
                for (std::uint32_t i = 0; i < 100; ++i) {
                    // Example: client 2, request 5 sends 0x20005, so an answer meant for another
                    // client would not match.
                    std::uint32_t value = t << 16 | i, out = 0;
                    DWORD returned = 0;
                    if (!DeviceIoControl(h, kEcho, &value, sizeof value, &out, sizeof out,
                                         &returned) ||
                        out != value)
                        failures.fetch_add(1);
                }
                CloseHandle(h);
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(DeviceSocket, ConnectionsBeyondTheLimitAreRefusedAndTheOthersServed) {
    // Every connection has a thread: a client opening ever more of them gets
    // its 257th hung up on instead of a 257th thread.
    SocketHost host;
    host.Publish("WLMANY");
    std::vector<int> clients;
    // 256 raw connections fill the limit, each one holding a server thread while it sits idle.
    for (int i = 0; i < 256; ++i) {
        clients.push_back(ConnectRaw("WLMANY"));
        ASSERT_GE(clients.back(), 0);
    }
    const int extra = ConnectRaw("WLMANY");
    ASSERT_GE(extra, 0);
    // The 5-second receive timeout turns a missing hang-up into a failed recv instead of a hung
    // test.
    timeval wait{5, 0};
    setsockopt(extra, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    EXPECT_EQ(recv(extra, &byte, 1, 0), 0) << "the connection over the limit should be closed";
    close(extra);

    // The first one is still answered.
    std::uint8_t request[12 + 1] = {4, 0, 0x22, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x5a};
    ASSERT_EQ(send(clients.front(), request, sizeof request, 0),
              static_cast<ssize_t>(sizeof request));
    std::uint8_t answer[8 + 1] = {};
    setsockopt(clients.front(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The first of the 256 connections, opened long before the refused one, must still get a full
    // answer.
    EXPECT_EQ(recv(clients.front(), answer, sizeof answer, 0), static_cast<ssize_t>(sizeof answer));
    EXPECT_EQ(answer[0], 0);  // ERROR_SUCCESS
    EXPECT_EQ(answer[8], static_cast<std::uint8_t>(~0x5a));
    for (int fd : clients) close(fd);
}

TEST_F(DeviceSocket, VxdIsFoundInTheSystemDirectoryWithoutADosName) {
    platform::DeviceServer server;
    std::string error;
    // A VxD is published under the system directory rather than under Device, and no
    // DefineDosDevice call is made.
    ASSERT_TRUE(server.Publish({DeviceObjectName::Kind::Vxd, "WLVXD.VXD"}, Driver, &error))
        << error;
    EXPECT_TRUE(std::filesystem::exists(platform::SystemDir() / "WLVXD.VXD"));
    std::jthread serve([&](std::stop_token stop) { server.Serve(stop); });
    // The lower-case name still finds the upper-case file.
    HANDLE h = CreateFile("\\\\.\\wlvxd.vxd", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::uint8_t out[1] = {};
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "v", 1, out, 1, nullptr));
    EXPECT_EQ(out[0], 'v');
    CloseHandle(h);
}

TEST_F(DeviceSocket, MachineDirectoriesTooLongForASocketAddressStillWork) {
    // The two 60-character parts make the socket path longer than the 108 bytes of a Linux
    // sun_path, which the next assertion confirms.
    const auto deep = machine_.path() / std::string(60, 'd') / std::string(60, 'e');
    platform::UseMachine(deep);
    ASSERT_TRUE(platform::EnsureMachine());
    ASSERT_GT((deep / "Device" / "WLDEEP").string().size(), 108u);
    platform::DeviceServer server;
    std::string error;
    ASSERT_TRUE(server.Publish({DeviceObjectName::Kind::NtDevice, "WLDEEP"}, Driver, &error))
        << error;
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLDEEP", "\\Device\\WLDEEP"));
    std::jthread serve([&](std::stop_token stop) { server.Serve(stop); });
    HANDLE h = CreateFile("\\\\.\\WLDEEP", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    std::uint8_t out[2] = {};
    EXPECT_TRUE(DeviceIoControl(h, kEcho, "ok", 2, out, 2, nullptr)) << GetLastError();
    CloseHandle(h);
    // The serving thread is stopped before Withdraw, and the socket file is then expected to be
    // gone from the deep directory.
    serve.request_stop();
    serve.join();
    server.Withdraw({DeviceObjectName::Kind::NtDevice, "WLDEEP"});
    EXPECT_FALSE(std::filesystem::exists(deep / "Device" / "WLDEEP"));
}

TEST_F(DeviceSocket, SecondServerCannotTakeAPublishedName) {
    platform::DeviceServer first, second;
    ASSERT_TRUE(first.Publish({DeviceObjectName::Kind::NtDevice, "WLONE"}, Driver));
    std::string error;
    // Names are compared without regard to case, so "wlone" clashes with the published "WLONE" and
    // the failure must come with an error message.
    EXPECT_FALSE(second.Publish({DeviceObjectName::Kind::NtDevice, "wlone"}, Driver, &error));
    EXPECT_FALSE(error.empty());
    first.Withdraw({DeviceObjectName::Kind::NtDevice, "WLONE"});
    // Once the first server withdraws, the name is free again.
    EXPECT_TRUE(second.Publish({DeviceObjectName::Kind::NtDevice, "wlone"}, Driver, &error))
        << error;
}

TEST(DosDevices, DefineQueryRemove) {
    testsupport::TempMachine machine;
    char buf[64];
    std::memset(buf, 0xbd, sizeof buf);
    EXPECT_EQ(QueryDosDevice("WLNAME", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLNAME", "\\Device\\WLSKV521"));
    const std::string target = "\\Device\\WLSKV521";
    // The result counts the target, its terminator and a second NUL that ends the list:
    // "\Device\WLSKV521" has 16 characters, so 18.
    EXPECT_EQ(QueryDosDevice("wlname", buf, sizeof buf), target.size() + 2);
    EXPECT_EQ(std::string(buf), target);
    EXPECT_EQ(buf[target.size() + 1], '\0');
    // Nothing past the returned count is written.
    EXPECT_EQ(static_cast<unsigned char>(buf[target.size() + 2]), 0xbd);

    // One byte short of the 18 needed: the call writes nothing useful and reports
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(QueryDosDevice("WLNAME", buf, static_cast<DWORD>(target.size() + 1)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    struct Removal {
        DWORD flags;
        const char* target;
        bool removes;
    };
    // With exact matching, a shorter prefix, a longer target and a null target all leave the
    // definition in place; only the exact target removes it.
    const Removal removals[] = {
        {DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
         "\\Device\\WLSKV52", false},
        {DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
         "\\Device\\WLSKV5210", false},
        {DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, nullptr, false},
        {DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
         "\\Device\\WLSKV521", true},
    };
    for (const auto& r : removals) {
        SCOPED_TRACE(r.target ? r.target : "(null)");
        EXPECT_EQ(DefineDosDevice(r.flags, "WLNAME", r.target), r.removes ? TRUE : FALSE);
        EXPECT_EQ(QueryDosDevice("WLNAME", buf, sizeof buf) == 0, r.removes);
    }
    // Once the definition is gone, removing it again fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DefineDosDevice(DDD_REMOVE_DEFINITION, "WLNAME", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DosDevices, HostileNamesStayInsideTheMachine) {
    testsupport::TempMachine machine;
    // A sibling directory that any escape through "..", a separator or a DOS path would create.
    const auto outside =
        machine.path().parent_path() / (machine.path().filename().string() + "-outside");
    const char* names[] = {
        "../x", "..", "a/b", "a\\b", "", "..\\..\\etc", "x\x01y", ".", "DosDevices/../../x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DefineDosDevice(DDD_RAW_TARGET_PATH, name, "\\Device\\X"));
        char buf[32];
        EXPECT_EQ(QueryDosDevice(name, buf, sizeof buf), 0u);
        EXPECT_EQ(CreateFile((std::string("\\\\.\\") + name).c_str(), 0, 0, OPEN_EXISTING, 0),
                  INVALID_HANDLE_VALUE);
        platform::DeviceServer server;
        EXPECT_FALSE(server.Publish({DeviceObjectName::Kind::NtDevice, name}, Driver));
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    // A link target that climbs out of Device/ is not followed either.
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLEVIL", "\\Device\\..\\..\\..\\tmp\\x"));
    EXPECT_EQ(CreateFile("\\\\.\\WLEVIL", 0, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    // Only entries of DosDevices/ count, nothing the name could lead to.
    EXPECT_EQ(CreateFile("\\\\.\\registry.db", 0, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
}

TEST(DeviceHandles, ClosingAHandleWhileAnotherThreadUsesItIsSafe) {
    testsupport::TempMachine machine;
    std::atomic<bool> entered{false};
    platform::InProcessDevice device({DeviceObjectName::Kind::NtDevice, "WLSLOW"},
                                     [&](DeviceRequest& r) {
                                         // Signals the main thread that a request is inside the
                                         // handler, which keeps it busy for 50 milliseconds.
                                         entered = true;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         r.bytesReturned = 0;
                                         return 0u;
                                     });
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "WLSLOW", "\\Device\\WLSLOW"));
    HANDLE h = CreateFile("\\\\.\\WLSLOW", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread user([&] {
        // Three calls, so some of them are made after the handle has been closed; their results
        // are not checked, only that nothing breaks.
        for (int i = 0; i < 3; ++i) DeviceIoControl(h, kEcho, nullptr, 0, nullptr, 0, nullptr);
    });
    while (!entered) std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(h));
    user.join();
    // Once closed, the handle value is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(DeviceIoControl(h, kEcho, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(DeviceHandles, InvalidHandlesAreRefused) {
    // Both INVALID_HANDLE_VALUE and a null handle are refused with ERROR_INVALID_HANDLE, with no
    // machine set up at all.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    std::uint8_t out[4];
    EXPECT_FALSE(DeviceIoControl(nullptr, kEcho, nullptr, 0, out, sizeof out, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
