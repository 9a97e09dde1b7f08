// The client side of the device transport: CreateFile, DeviceIoControl,
// CloseHandle, and the in-process device objects.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/device_internal.h"
#include "platform/fault.h"
#include "platform/machine.h"
#include "platform/registry_store.h"

namespace platform::detail {

/// A device object served in this process.
struct InProcessObject {
    DeviceObjectName object;
    std::string folded;
    DeviceHandler handler;
    std::mutex callMutex;  // one request at a time, as a socket server does
    bool alive = true;     // guarded by callMutex
};

namespace {

std::mutex tableMutex;
std::vector<std::shared_ptr<InProcessObject>>& InProcessTable() {
    static auto* table = new std::vector<std::shared_ptr<InProcessObject>>;
    return *table;
}

std::shared_ptr<InProcessObject> FindInProcess(DeviceObjectName::Kind kind, std::string_view name) {
    const std::string folded = Fold(name);
    std::lock_guard lock(tableMutex);
    for (auto& o : InProcessTable()) {
        if (o->object.kind == kind && o->folded == folded) return o;
    }
    return nullptr;
}

std::atomic<int> answerTimeoutMs{-1};

}  // namespace
}  // namespace platform::detail

namespace win {

struct DeviceHandleObject {
    std::mutex mutex;
    std::shared_ptr<platform::detail::InProcessObject> inProcess;
    std::filesystem::path socketPath;
    dev_t socketDev = 0;  // the socket file connected to: a re-created
    ino_t socketIno = 0;  // device object is another file
    int fd = -1;
    bool reusable = true;      // no malformed answer arrived on fd
    bool hungUp = false;       // the server closed the connection
    bool closed = false;       // CloseHandle ran while a call waited for the handle
    long long timeoutUs = -1;  // SO_RCVTIMEO currently set on fd
    bool sized = false;        // fd's buffers hold the largest message
};

}  // namespace win

namespace {

using namespace win;
using namespace platform::detail;

// Open handles. A call holds its own reference, so a handle closed by
// another thread meanwhile stays valid until the call ends.
std::mutex handlesMutex;
std::unordered_map<HANDLE, std::shared_ptr<DeviceHandleObject>>& LiveHandles() {
    static auto* handles = new std::unordered_map<HANDLE, std::shared_ptr<DeviceHandleObject>>;
    return *handles;
}

std::shared_ptr<DeviceHandleObject> Lookup(HANDLE handle) {
    std::lock_guard lock(handlesMutex);
    auto it = LiveHandles().find(handle);
    return it == LiveHandles().end() ? nullptr : it->second;
}

// Connections of closed handles, kept for the next CreateFile of the same
// device object in this process: an open then costs no new connection. At
// most one per socket file and kIdleLimit in all; a forked child drops its
// copies, so two processes never share one.
struct IdleConnection {
    std::filesystem::path path;
    dev_t dev;
    ino_t ino;
    int fd;
    bool sized;
    long long timeoutUs;
};
constexpr std::size_t kIdleLimit = 4;
std::mutex idleMutex;
std::vector<IdleConnection>& Idle() {
    static auto* idle = new std::vector<IdleConnection>;
    return *idle;
}

void ForgetIdleInChild() {
    for (const auto& c : Idle()) ::close(c.fd);
    Idle().clear();
    new (&idleMutex) std::mutex;  // it was locked by the forking thread
}

void RegisterForkHandlers() {
    static const bool registered = [] {
        ::pthread_atfork([] { idleMutex.lock(); }, [] { idleMutex.unlock(); }, ForgetIdleInChild);
        return true;
    }();
    (void)registered;
}

/// Takes the idle connection to the socket file (path, st), if there is one.
bool TakeIdle(const std::filesystem::path& path, const struct stat& st, DeviceHandleObject& h) {
    std::lock_guard lock(idleMutex);
    auto& idle = Idle();
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->path != path) continue;
        IdleConnection c = std::move(*it);
        idle.erase(it);
        // Kept only while it leads to the same socket file (a re-created
        // object is another file) and its server is still there: a closed
        // peer reads as end of file, anything readable is out of order.
        char byte;
        if (c.dev != st.st_dev || c.ino != st.st_ino ||
            ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno != EAGAIN) {
            ::close(c.fd);
            return false;
        }
        h.fd = c.fd;
        h.sized = c.sized;
        h.timeoutUs = c.timeoutUs;
        return true;
    }
    return false;
}

/// Keeps the connection of a handle being closed, or closes it.
void KeepIdle(DeviceHandleObject& h) {
    if (h.fd < 0) return;
    if (h.hungUp || !h.reusable || h.socketPath.empty()) {
        ::close(h.fd);
        return;
    }
    RegisterForkHandlers();
    std::lock_guard lock(idleMutex);
    auto& idle = Idle();
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->path == h.socketPath) {
            ::close(it->fd);
            idle.erase(it);
            break;
        }
    }
    if (idle.size() >= kIdleLimit) {
        ::close(idle.front().fd);
        idle.erase(idle.begin());
    }
    idle.push_back({h.socketPath, h.socketDev, h.socketIno, h.fd, h.sized, h.timeoutUs});
}

HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return InvalidHandle();
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool IsSocket(const std::filesystem::path& path, struct stat* st) {
    return ::lstat(path.c_str(), st) == 0 && S_ISSOCK(st->st_mode);
}

// Resolves `\\.\NAME` to an in-process object or a socket path.
DWORD Resolve(std::string_view path, std::shared_ptr<InProcessObject>* object,
              std::filesystem::path* socket, struct stat* st) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    if (path.substr(0, kPrefix.size()) != kPrefix) return ERROR_FILE_NOT_FOUND;
    std::string_view name = path.substr(kPrefix.size());
    if (!SafeObjectName(name)) return ERROR_FILE_NOT_FOUND;

    platform::DeviceObjectName::Kind kind = platform::DeviceObjectName::Kind::Vxd;
    std::string objectName(name);
    if (!IsVxdName(name)) {
        auto target = DosTarget(name);
        constexpr std::string_view kDevice = "\\DEVICE\\";
        if (!target || target->size() <= kDevice.size() ||
            Fold(target->substr(0, kDevice.size())) != kDevice) {
            return ERROR_FILE_NOT_FOUND;
        }
        objectName = target->substr(kDevice.size());
        if (!SafeObjectName(objectName)) return ERROR_FILE_NOT_FOUND;
        kind = platform::DeviceObjectName::Kind::NtDevice;
    }
    if ((*object = FindInProcess(kind, objectName))) return ERROR_SUCCESS;
    const auto dir = ObjectDir(kind);
    if (IsSocket(dir / objectName, st)) {  // the exact spelling
        *socket = dir / objectName;
        return ERROR_SUCCESS;
    }
    auto entry = FindEntry(dir, objectName);
    if (!entry || !IsSocket(dir / *entry, st)) return ERROR_FILE_NOT_FOUND;
    *socket = dir / *entry;
    return ERROR_SUCCESS;
}

DWORD SocketCall(DeviceHandleObject& h, DWORD code, const void* input, DWORD inputSize,
                 void* output, DWORD outputSize, DWORD* returned) {
    if (h.hungUp) return ERROR_DEVICE_NOT_CONNECTED;
    if (h.fd < 0) {
        // The connection was dropped after an answer timed out: a late
        // answer must not be taken for the next one.
        h.fd = ConnectDevice(h.socketPath);
        h.timeoutUs = -1;
        h.sized = false;
        if (h.fd < 0) {
            h.hungUp = true;
            return ERROR_DEVICE_NOT_CONNECTED;
        }
    }
    std::uint8_t header[kRequestHeader];
    PutU32(header, code);
    PutU32(header + 4, inputSize);
    PutU32(header + 8, outputSize);
    iovec parts[3] = {
        {header, sizeof header}, {const_cast<void*>(input), inputSize}, {output, outputSize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 3;
    FitSendBuffer(h.fd, kRequestHeader + inputSize + outputSize, &h.sized);
    ssize_t sent;
    do {
        sent = ::sendmsg(h.fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(kRequestHeader + inputSize + outputSize)) {
        if (sent < 0 && (errno == EMSGSIZE || errno == ENOBUFS)) return ERROR_NOT_ENOUGH_MEMORY;
        h.hungUp = true;
        return ERROR_DEVICE_NOT_CONNECTED;
    }

    // The answer lands in a buffer of the calling thread first: a malformed
    // one must not touch the caller's output. One byte more reveals an
    // oversized one.
    const std::size_t capacity = kAnswerHeader + outputSize + 1;
    thread_local std::vector<std::uint8_t> answer;
    if (answer.size() < capacity) answer.resize(capacity);
    const int timeout = platform::DeviceAnswerTimeout();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // A blocking receive bounded by SO_RCVTIMEO: one system call per answer.
        const long long us = std::max<long long>(1000, left.count());
        if (us != h.timeoutUs) {
            timeval tv{static_cast<time_t>(us / 1'000'000),
                       static_cast<suseconds_t>(us % 1'000'000)};
            ::setsockopt(h.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            h.timeoutUs = us;
        }
        ssize_t n = left.count() <= 0 ? -1 : ::recv(h.fd, answer.data(), capacity, MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (left.count() <= 0 || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A late answer must not be taken for the next one: drop the
            // connection; the next call connects anew.
            ::close(h.fd);
            h.fd = -1;
            h.timeoutUs = -1;
            return ERROR_SEM_TIMEOUT;
        }
        if (n <= 0) {
            h.hungUp = true;
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        const auto size = static_cast<std::size_t>(n);
        const DWORD status = size >= kAnswerHeader ? GetU32(answer.data()) : 0;
        const DWORD bytes = size >= kAnswerHeader ? GetU32(answer.data() + 4) : 0;
        if (size < kAnswerHeader || size > kAnswerHeader + outputSize || bytes > outputSize) {
            h.reusable = false;  // whoever answers this way is not to be trusted again
            return ERROR_GEN_FAILURE;
        }
        if (size > kAnswerHeader) {
            std::memcpy(output, answer.data() + kAnswerHeader, size - kAnswerHeader);
        }
        *returned = bytes;
        return status;
    }
}

DWORD InProcessCall(InProcessObject& o, DWORD code, const void* input, DWORD inputSize,
                    void* output, DWORD outputSize, DWORD* returned) {
    std::lock_guard lock(o.callMutex);
    if (!o.alive) return ERROR_DEVICE_NOT_CONNECTED;
    platform::DeviceRequest request;
    request.code = code;
    request.input = {static_cast<const std::uint8_t*>(input), inputSize};
    request.output = {static_cast<std::uint8_t*>(output), outputSize};
    std::uint32_t status = ERROR_GEN_FAILURE;
    try {
        status = o.handler(request);
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
    if (status == platform::kDeviceNoAnswer) return ERROR_SEM_TIMEOUT;
    if (request.bytesReturned > outputSize) return ERROR_GEN_FAILURE;
    *returned = request.bytesReturned;
    return status;
}

}  // namespace

namespace win {

HANDLE InvalidHandle() {
    return reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(0));
}

HANDLE CreateFile(const char* path, DWORD /*access*/, DWORD /*share*/, DWORD disposition,
                  DWORD /*flags*/) {
    if (path == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
    if (disposition != OPEN_EXISTING) return FailHandle(ERROR_INVALID_PARAMETER);
    if (platform::FaultHit("device.open")) return FailHandle(ERROR_FILE_NOT_FOUND);
    std::shared_ptr<InProcessObject> object;
    std::filesystem::path socket;
    struct stat st {};
    DWORD e = Resolve(path, &object, &socket, &st);
    if (e != ERROR_SUCCESS) return FailHandle(e);
    auto handle = std::make_shared<DeviceHandleObject>();
    if (object) {
        handle->inProcess = std::move(object);
    } else {
        handle->socketPath = socket;
        handle->socketDev = st.st_dev;
        handle->socketIno = st.st_ino;
        if (!TakeIdle(socket, st, *handle)) {
            handle->fd = ConnectDevice(socket);
            if (handle->fd < 0)
                return FailHandle(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        }
    }
    HANDLE h = handle.get();
    std::lock_guard lock(handlesMutex);
    LiveHandles().emplace(h, std::move(handle));
    return h;
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned) {
    const auto device = Lookup(handle);
    if (!device) return Fail(ERROR_INVALID_HANDLE);
    if ((input == nullptr && inputSize != 0) || (output == nullptr && outputSize != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (static_cast<std::size_t>(inputSize) + outputSize > kMaxIoctlBytes)
        return Fail(ERROR_INVALID_PARAMETER);
    if (platform::FaultHit("device.ioctl")) return Fail(ERROR_GEN_FAILURE);
    DWORD bytes = 0;
    DWORD status;
    {
        std::lock_guard lock(device->mutex);
        if (device->closed) return Fail(ERROR_INVALID_HANDLE);
        status = device->inProcess
                     ? InProcessCall(*device->inProcess, code, input, inputSize, output, outputSize,
                                     &bytes)
                     : SocketCall(*device, code, input, inputSize, output, outputSize, &bytes);
    }
    if (returned != nullptr)
        *returned = status == ERROR_SUCCESS || status == ERROR_MORE_DATA ? bytes : 0;
    if (status != ERROR_SUCCESS) return Fail(status);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<DeviceHandleObject> device;
    {
        std::lock_guard lock(handlesMutex);
        auto it = LiveHandles().find(handle);
        if (it == LiveHandles().end()) return Fail(ERROR_INVALID_HANDLE);
        device = std::move(it->second);
        LiveHandles().erase(it);
    }
    // Waits for a call another thread runs on it.
    std::lock_guard lock(device->mutex);
    KeepIdle(*device);
    device->fd = -1;
    device->closed = true;
    return TRUE;
}

}  // namespace win

namespace platform {

struct InProcessDevice::State : detail::InProcessObject {};

InProcessDevice::InProcessDevice(DeviceObjectName object, DeviceHandler handler)
    : state_(std::make_shared<State>()) {
    state_->folded = detail::Fold(object.name);
    state_->object = std::move(object);
    state_->handler = std::move(handler);
    std::lock_guard lock(detail::tableMutex);
    // The newest object of a name hides an older one, as a re-created device does.
    detail::InProcessTable().insert(detail::InProcessTable().begin(), state_);
}

InProcessDevice::~InProcessDevice() {
    {
        std::lock_guard lock(detail::tableMutex);
        auto& table = detail::InProcessTable();
        table.erase(std::remove(table.begin(), table.end(), state_), table.end());
    }
    std::lock_guard lock(state_->callMutex);
    state_->alive = false;
}

void SetDeviceAnswerTimeout(int milliseconds) {
    detail::answerTimeoutMs.store(std::max(0, milliseconds));
}

int DeviceAnswerTimeout() {
    int v = detail::answerTimeoutMs.load();
    if (v >= 0) return v;
    v = 3000;
    if (const char* env = std::getenv("SKYVANE_DEVICE_TIMEOUT_MS")) {
        char* end = nullptr;
        long parsed = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && parsed >= 0 && parsed <= 3'600'000)
            v = static_cast<int>(parsed);
    }
    int expected = -1;
    detail::answerTimeoutMs.compare_exchange_strong(expected, v);
    return detail::answerTimeoutMs.load();
}

}  // namespace platform
