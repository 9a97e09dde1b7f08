// The server side of the device transport: a driver publishes device objects
// as SOCK_SEQPACKET sockets of the machine and answers their requests.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/device_internal.h"
#include "platform/registry_store.h"

namespace platform {
namespace {

struct Published {
    DeviceObjectName object;
    std::string folded;
    std::filesystem::path path;
    int listenFd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    DeviceHandler handler;
};

// One accepted connection, read by a thread of its own.
struct Connection {
    int fd;
    std::shared_ptr<Published> object;
    bool sized = false;   // its buffers hold the largest message
    bool closed = false;  // dropped: its thread stops and closes fd
};

struct Watch {
    int fd;
    std::function<void()> onReadable;
};

bool SameObject(const DeviceObjectName& a, const DeviceObjectName& b) {
    return a.kind == b.kind && detail::Fold(a.name) == detail::Fold(b.name);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

struct DeviceServer::Impl {
    // Held while a handler or a watch callback runs and by every public
    // call, so handlers run one at a time and other threads may publish and
    // withdraw; recursive because handlers and callbacks may call back in.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Published>> objects;
    // Each has a thread reading it, which removes it when it ends.
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<Watch> watches;
    std::condition_variable_any readerEnded;

    // Most connections served at once; more are refused.
    static constexpr std::size_t kMaxConnections = 256;

    // Drops a connection: its thread wakes from its read, ends and closes
    // the socket (closing it here could hand its number to another file
    // while the thread still reads from it).
    static void Drop(Connection& c) {
        if (c.closed) return;
        c.closed = true;
        ::shutdown(c.fd, SHUT_RDWR);
    }

    void Remove(const std::shared_ptr<Published>& p) {
        for (auto& c : connections) {
            if (c->object == p) Drop(*c);
        }
        // Unlink only the socket this server created, not one a later
        // server put in its place.
        struct stat st {};
        if (::lstat(p->path.c_str(), &st) == 0 && st.st_dev == p->dev && st.st_ino == p->ino)
            ::unlink(p->path.c_str());
        ::close(p->listenFd);
        objects.erase(std::remove(objects.begin(), objects.end(), p), objects.end());
    }

    void Accept(const std::shared_ptr<Published>& p) {
        // One connection per wake-up: another one waiting wakes the loop again.
        int fd;
        do {
            fd = ::accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return;
        if (connections.size() >= kMaxConnections) {
            ::close(fd);
            return;
        }
        // Listed before its thread starts: the thread waits for the mutex
        // held here before it can end and remove it.
        try {
            auto c = std::make_shared<Connection>(Connection{fd, p});
            connections.push_back(c);
            try {
                std::thread([this, c] { Read(c); }).detach();
            } catch (const std::system_error&) {
                connections.pop_back();
                throw;
            }
        } catch (const std::exception&) {
            ::close(fd);  // no thread to read it: refused
        }
    }

    // The thread of one connection: waits for a request, answers it with
    // the object's handler, and so on until the client hangs up, sends
    // what is not a request of ours, or the connection is dropped.
    void Read(const std::shared_ptr<Connection>& c) {
        // One receive into a buffer one byte larger than the largest request:
        // MSG_TRUNC tells the real length of anything bigger. Only the pages
        // a request fills are ever touched.
        const std::size_t capacity = detail::kRequestHeader + detail::kMaxIoctlBytes + 1;
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[capacity]);
        while (buffer != nullptr) {
            ssize_t n = ::recv(c->fd, buffer.get(), capacity, MSG_TRUNC);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex);
            if (c->closed || !Answer(*c, buffer.get(), n)) break;
        }
        std::lock_guard lock(mutex);
        c->closed = true;
        ::close(c->fd);
        connections.erase(std::remove(connections.begin(), connections.end(), c),
                          connections.end());
        readerEnded.notify_all();
    }

    // Runs the handler on a received message of n bytes and sends its
    // answer; false when the connection is to be closed.
    bool Answer(Connection& c, std::uint8_t* message, ssize_t n) {
        const auto size = static_cast<std::size_t>(n);
        if (n <= 0 || size < detail::kRequestHeader ||
            size > detail::kRequestHeader + detail::kMaxIoctlBytes) {
            return false;  // hung up, or not a request of ours
        }
        const std::uint32_t code = detail::GetU32(message);
        const std::uint64_t inLen = detail::GetU32(message + 4);
        const std::uint64_t outLen = detail::GetU32(message + 8);
        if (detail::kRequestHeader + inLen + outLen != size) return false;
        // The handler changes the caller's output buffer where it arrived;
        // the answer is sent from there behind its own header.
        DeviceRequest request;
        request.code = code;
        request.input = {message + detail::kRequestHeader, static_cast<std::size_t>(inLen)};
        request.output = {message + detail::kRequestHeader + inLen,
                          static_cast<std::size_t>(outLen)};
        std::shared_ptr<Published> object = c.object;
        std::uint32_t status = win::ERROR_GEN_FAILURE;
        try {
            status = object->handler(request);
        } catch (...) {
            status = win::ERROR_GEN_FAILURE;
        }
        if (status == kDeviceNoAnswer) return true;
        // The handler may have withdrawn the object or dropped connections.
        if (c.closed) return false;
        std::uint32_t bytes = request.bytesReturned;
        if (bytes > outLen) {
            status = win::ERROR_GEN_FAILURE;
            bytes = 0;
        }
        std::uint8_t header[detail::kAnswerHeader];
        detail::PutU32(header, status);
        detail::PutU32(header + 4, bytes);
        iovec parts[2] = {{header, sizeof header}, {request.output.data(), request.output.size()}};
        msghdr answer{};
        answer.msg_iov = parts;
        answer.msg_iovlen = 2;
        const std::size_t answerSize = sizeof header + request.output.size();
        detail::FitSendBuffer(c.fd, answerSize, &c.sized);
        ssize_t sent;
        do {
            sent = ::sendmsg(c.fd, &answer, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        return sent == static_cast<ssize_t>(answerSize);
    }
};

DeviceServer::DeviceServer() : impl_(std::make_unique<Impl>()) {}

DeviceServer::~DeviceServer() {
    std::unique_lock lock(impl_->mutex);
    while (!impl_->objects.empty()) impl_->Remove(impl_->objects.back());
    for (auto& c : impl_->connections) Impl::Drop(*c);
    impl_->readerEnded.wait(lock, [&] { return impl_->connections.empty(); });
}

bool DeviceServer::Publish(const DeviceObjectName& object, DeviceHandler handler,
                           std::string* error) {
    std::lock_guard lock(impl_->mutex);
    if (!detail::SafeObjectName(object.name) ||
        (object.kind == DeviceObjectName::Kind::Vxd) != detail::IsVxdName(object.name)) {
        SetError(error, "invalid device object name \"" + object.name + "\"");
        return false;
    }
    for (const auto& p : impl_->objects) {
        if (SameObject(p->object, object)) {
            SetError(error, "device object " + object.name + " is already published");
            return false;
        }
    }
    const auto dir = detail::ObjectDir(object.kind);
    if (!detail::EnsureObjectDir(dir)) {
        SetError(error, "cannot create " + dir.string() + ": " + std::strerror(errno));
        return false;
    }
    if (auto existing = detail::FindEntry(dir, object.name)) {
        const auto path = dir / *existing;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            SetError(error, path.string() + " exists and is not a device socket");
            return false;
        }
        int probe = detail::ConnectDevice(path);
        if (probe >= 0) {
            ::close(probe);
            SetError(error, "device object " + object.name + " is served by another process");
            return false;
        }
        ::unlink(path.c_str());  // left behind by a server that died
    }

    auto p = std::make_shared<Published>();
    p->object = object;
    p->folded = detail::Fold(object.name);
    p->path = dir / object.name;
    p->handler = std::move(handler);
    p->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p->listenFd < 0) {
        SetError(error, std::string("socket: ") + std::strerror(errno));
        return false;
    }
    sockaddr_un addr{};
    socklen_t length = 0;
    int dirFd = -1;
    bool ok = detail::SocketAddress(p->path, &addr, &length, &dirFd) &&
              ::bind(p->listenFd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    // Only the machine's owner may talk to its devices; no client can
    // connect before listen(), so the mode is set in time.
    ok = ok && ::chmod(addr.sun_path, 0600) == 0 && ::listen(p->listenFd, 64) == 0;
    int saved = errno;
    if (dirFd >= 0) ::close(dirFd);
    struct stat st {};
    if (!ok || ::lstat(p->path.c_str(), &st) != 0) {
        SetError(error, "cannot publish " + p->path.string() + ": " + std::strerror(saved));
        ::close(p->listenFd);
        return false;
    }
    p->dev = st.st_dev;
    p->ino = st.st_ino;
    impl_->objects.push_back(std::move(p));
    return true;
}

void DeviceServer::Withdraw(const DeviceObjectName& object) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& p : impl_->objects) {
        if (SameObject(p->object, object)) {
            impl_->Remove(p);
            return;
        }
    }
}

void DeviceServer::Serve(std::stop_token stop) {
    while (!stop.stop_requested()) ServeOnce(100);
}

void DeviceServer::ServeOnce(int timeoutMs) {
    // Requests are read by the threads of their connections; this loop
    // accepts connections and runs the watch callbacks.
    enum class Kind { Listen, Watch };
    struct Tag {
        Kind kind;
        int fd;
    };
    thread_local std::vector<pollfd> fds;
    thread_local std::vector<Tag> tags;
    fds.clear();
    tags.clear();
    std::unique_lock lock(impl_->mutex);
    for (const auto& p : impl_->objects) {
        fds.push_back({p->listenFd, POLLIN, 0});
        tags.push_back({Kind::Listen, p->listenFd});
    }
    for (const auto& w : impl_->watches) {
        fds.push_back({w.fd, POLLIN, 0});
        tags.push_back({Kind::Watch, w.fd});
    }
    lock.unlock();
    int r = ::poll(fds.data(), fds.size(), timeoutMs);
    if (r <= 0) return;
    lock.lock();
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const Tag& t = tags[i];
        switch (t.kind) {
            case Kind::Listen:
                for (const auto& p : impl_->objects) {
                    if (p->listenFd == t.fd) {
                        impl_->Accept(p);
                        break;
                    }
                }
                break;
            case Kind::Watch: {
                auto it = std::find_if(impl_->watches.begin(), impl_->watches.end(),
                                       [&](const Watch& w) { return w.fd == t.fd; });
                if (it != impl_->watches.end()) {
                    auto callback = it->onReadable;  // it may unwatch itself
                    callback();
                }
                break;
            }
        }
    }
}

void DeviceServer::WatchFd(int fd, std::function<void()> onReadable) {
    std::lock_guard lock(impl_->mutex);
    UnwatchFd(fd);
    impl_->watches.push_back({fd, std::move(onReadable)});
}

void DeviceServer::UnwatchFd(int fd) {
    std::lock_guard lock(impl_->mutex);
    auto& w = impl_->watches;
    w.erase(std::remove_if(w.begin(), w.end(), [&](const Watch& x) { return x.fd == fd; }),
            w.end());
}

}  // namespace platform
