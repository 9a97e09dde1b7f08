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
#include <cstring>
#include <mutex>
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

struct Connection {
    std::uint64_t id;
    int fd;
    std::shared_ptr<Published> object;
    bool sized = false;  // its buffers hold the largest message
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
    // Held while serving (not while waiting in poll) and by every public
    // call, so other threads may publish and withdraw; recursive because
    // handlers and watch callbacks may call back in.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Published>> objects;
    std::vector<Connection> connections;
    std::vector<Watch> watches;
    std::uint64_t nextConnection = 1;
    std::vector<std::uint8_t> buffer;

    void Close(std::uint64_t id) {
        auto it = std::find_if(connections.begin(), connections.end(),
                               [&](const Connection& c) { return c.id == id; });
        if (it == connections.end()) return;
        ::close(it->fd);
        connections.erase(it);
    }

    void Remove(const std::shared_ptr<Published>& p) {
        for (std::size_t i = connections.size(); i-- > 0;) {
            if (connections[i].object == p) {
                ::close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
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
            fd = ::accept4(p->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) connections.push_back({nextConnection++, fd, p});
    }

    void Serve(std::uint64_t id) {
        auto find = [&]() -> Connection* {
            for (auto& c : connections) {
                if (c.id == id) return &c;
            }
            return nullptr;
        };
        Connection* c = find();
        if (c == nullptr) return;
        // One receive into a buffer one byte larger than the largest request:
        // MSG_TRUNC tells the real length of anything bigger.
        buffer.resize(detail::kRequestHeader + detail::kMaxIoctlBytes + 1);
        ssize_t n = ::recv(c->fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        const auto size = static_cast<std::size_t>(n);
        if (n <= 0 || size < detail::kRequestHeader ||
            size > detail::kRequestHeader + detail::kMaxIoctlBytes) {
            Close(id);  // hung up, or not a request of ours
            return;
        }
        const std::uint32_t code = detail::GetU32(buffer.data());
        const std::uint64_t inLen = detail::GetU32(buffer.data() + 4);
        const std::uint64_t outLen = detail::GetU32(buffer.data() + 8);
        if (detail::kRequestHeader + inLen + outLen != size) {
            Close(id);
            return;
        }
        // The handler changes the caller's output buffer where it arrived;
        // the answer is sent from there behind its own header.
        DeviceRequest request;
        request.code = code;
        request.input = {buffer.data() + detail::kRequestHeader, static_cast<std::size_t>(inLen)};
        request.output = {buffer.data() + detail::kRequestHeader + inLen,
                          static_cast<std::size_t>(outLen)};
        std::shared_ptr<Published> object = c->object;
        std::uint32_t status = win::ERROR_GEN_FAILURE;
        try {
            status = object->handler(request);
        } catch (...) {
            status = win::ERROR_GEN_FAILURE;
        }
        if (status == kDeviceNoAnswer) return;
        // The handler may have withdrawn the object or closed connections.
        c = find();
        if (c == nullptr) return;
        std::uint32_t bytes = request.bytesReturned;
        if (bytes > outLen) {
            status = win::ERROR_GEN_FAILURE;
            bytes = 0;
        }
        std::uint8_t header[detail::kAnswerHeader];
        detail::PutU32(header, status);
        detail::PutU32(header + 4, bytes);
        iovec parts[2] = {{header, sizeof header}, {request.output.data(), request.output.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        const std::size_t answerSize = sizeof header + request.output.size();
        detail::FitSendBuffer(c->fd, answerSize, &c->sized);
        ssize_t sent;
        do {
            sent = ::sendmsg(c->fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(answerSize)) Close(id);
    }
};

DeviceServer::DeviceServer() : impl_(std::make_unique<Impl>()) {}

DeviceServer::~DeviceServer() {
    std::lock_guard lock(impl_->mutex);
    while (!impl_->objects.empty()) impl_->Remove(impl_->objects.back());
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
    enum class Kind { Listen, Connection, Watch };
    struct Tag {
        Kind kind;
        std::uint64_t id;
        int fd;
    };
    // Kept between calls: the serving loop runs this for every request.
    thread_local std::vector<pollfd> fds;
    thread_local std::vector<Tag> tags;
    fds.clear();
    tags.clear();
    std::unique_lock lock(impl_->mutex);
    for (const auto& p : impl_->objects) {
        fds.push_back({p->listenFd, POLLIN, 0});
        tags.push_back({Kind::Listen, 0, p->listenFd});
    }
    for (const auto& c : impl_->connections) {
        fds.push_back({c.fd, POLLIN, 0});
        tags.push_back({Kind::Connection, c.id, c.fd});
    }
    for (const auto& w : impl_->watches) {
        fds.push_back({w.fd, POLLIN, 0});
        tags.push_back({Kind::Watch, 0, w.fd});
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
            case Kind::Connection:
                impl_->Serve(t.id);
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
