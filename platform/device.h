// Device objects of the emulated machine and the DeviceIoControl transport.
//
// A driver publishes a device object `\Device\NAME` (the socket
// `Device/NAME` of the machine) or, on Windows 9x, a VxD `NAME.VXD` (the
// socket of that name in the system directory). Clients open it with
// CreateFile on `\\.\NAME`: a name ending in ".VXD" is looked up in the
// system directory, any other name through the DOS device names
// (`DosDevices/NAME`, a symbolic link to an NT path such as `\Device\NAME`).
// Device and DOS names compare without case. A name containing '/', "..",
// or a NUL never reaches outside the machine.
//
// Wire format (little-endian) of one DeviceIoControl call:
//   request: u32 code, u32 input length, u32 output length, input bytes,
//            then the caller's output buffer
//   answer:  u32 status (0 = success, else a Win32 error), u32 bytes
//            returned, then the output buffer
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "platform/win32.h"

namespace win {

struct DeviceHandleObject;
using HANDLE = DeviceHandleObject*;
/// The invalid handle value (all bits set), as CreateFile returns on failure.
HANDLE InvalidHandle();
#define INVALID_HANDLE_VALUE (::win::InvalidHandle())

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
inline constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
inline constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;

/// Opens `\\.\NAME`. Returns INVALID_HANDLE_VALUE with the last error set
/// (ERROR_FILE_NOT_FOUND when no such device object is published).
HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
/// Sends one request and waits (bounded) for its answer. FALSE with the last
/// error set when the device is gone, the call fails, or no answer came in
/// time (ERROR_SEM_TIMEOUT). On success *returned holds the bytes returned.
BOOL DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned);
BOOL CloseHandle(HANDLE handle);

/// Writes the target of DOS name `name` (a NUL-terminated list of one entry,
/// followed by a second NUL) into target; returns the characters stored, or
/// 0 with the last error (ERROR_FILE_NOT_FOUND when undefined,
/// ERROR_INSUFFICIENT_BUFFER when max is too small).
DWORD QueryDosDevice(const char* name, char* target, DWORD max);
/// Defines name as a raw target path (flags DDD_RAW_TARGET_PATH) or, with
/// DDD_REMOVE_DEFINITION, removes it (with DDD_EXACT_MATCH_ON_REMOVE only
/// when its target equals target).
BOOL DefineDosDevice(DWORD flags, const char* name, const char* target);

}  // namespace win

namespace platform {

/// One request as a driver sees it. output is the caller's output buffer (its
/// bytes as the caller sent them); the handler changes it in place and sets
/// bytesReturned.
struct DeviceRequest {
    std::uint32_t code = 0;
    std::span<const std::uint8_t> input;
    std::span<std::uint8_t> output;
    std::uint32_t bytesReturned = 0;
};

/// Status a handler returns to leave a request unanswered (a hung driver):
/// the caller's DeviceIoControl fails with ERROR_SEM_TIMEOUT.
inline constexpr std::uint32_t kDeviceNoAnswer = 0xFFFFFFFFu;

/// Answers one request with a Win32 status (0 = success) or kDeviceNoAnswer.
using DeviceHandler = std::function<std::uint32_t(DeviceRequest&)>;

/// Where a device object lives: `\Device\NAME`, or a 9x VxD file "NAME.VXD".
struct DeviceObjectName {
    enum class Kind { NtDevice, Vxd } kind = Kind::NtDevice;
    std::string name;  ///< NAME without `\Device\` or the full "NAME.VXD"
};

/// In-process device objects, for unit tests: CreateFile finds them before
/// any socket, and requests run synchronously on the caller's thread. The
/// object vanishes when the returned token is destroyed; handles opened on it
/// fail from then on (ERROR_DEVICE_NOT_CONNECTED).
class InProcessDevice {
  public:
    InProcessDevice(DeviceObjectName object, DeviceHandler handler);
    ~InProcessDevice();
    InProcessDevice(const InProcessDevice&) = delete;
    InProcessDevice& operator=(const InProcessDevice&) = delete;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

/// Serves device objects as sockets of the machine. The thread that calls
/// Serve accepts connections and runs the watch callbacks; each connection
/// then has a thread of its own that waits for its requests, so a request
/// costs one blocking read, not a poll and then a read. Handlers and watch
/// callbacks run one at a time, never two at once. Publish, Withdraw and the
/// watch calls may come from any thread, also from inside a handler; a new
/// object is served from the next poll round (at most 100 ms later while
/// Serve runs). At most 256 connections are served at once.
class DeviceServer {
  public:
    DeviceServer();
    ~DeviceServer();  ///< withdraws every object still published and drops every connection
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    /// Creates the socket of the object; false with a reason in *error.
    bool Publish(const DeviceObjectName& object, DeviceHandler handler,
                 std::string* error = nullptr);
    /// Removes the socket and drops its open connections.
    void Withdraw(const DeviceObjectName& object);
    /// Serves until stop is requested (checked at least every 100 ms).
    void Serve(std::stop_token stop);
    /// Serves what is ready, waiting at most timeoutMs for something to arrive.
    void ServeOnce(int timeoutMs);
    /// Also watch fd: when readable during Serve/ServeOnce, call onReadable
    /// on the serving thread (the daemon's control socket uses it).
    void WatchFd(int fd, std::function<void()> onReadable);
    void UnwatchFd(int fd);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Bound on the wait for one answer of a socket device, in real milliseconds
/// (default 3000; `SKYVANE_DEVICE_TIMEOUT_MS` overrides it).
void SetDeviceAnswerTimeout(int milliseconds);
int DeviceAnswerTimeout();

}  // namespace platform
