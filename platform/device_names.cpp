// DOS device names and the name rules of device objects.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_internal.h"
#include "platform/machine.h"
#include "platform/registry_store.h"

namespace platform::detail {
namespace {

// The longest link text DosTarget accepts. Its buffer is one byte larger, so a link that fills the
// buffer is refused rather than cut short.
constexpr std::size_t kMaxTarget = 1024;

std::filesystem::path DosDir() {
    return MachineDir() / "DosDevices";
}

}  // namespace

// Only the last level is created here. ENOENT means the machine directory is missing, so
// EnsureMachine runs and mkdir is retried once. An existing entry counts as success.
bool EnsureObjectDir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (errno == ENOENT && EnsureMachine())
        return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
    return false;
}

// The ".." test matches anywhere in the name, so "a..b" is refused along with "..".
bool SafeObjectName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == ".") return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::optional<std::string> FindEntry(const std::filesystem::path& dir, std::string_view name) {
    if (!SafeObjectName(name)) return std::nullopt;
    // The exact spelling is preferred; only another spelling needs a scan.
    struct stat st {};
    // lstat looks at the entry itself, so a DOS name whose link points at a Windows path that does
    // not exist here is still found.
    if (::lstat((dir / name).c_str(), &st) == 0) return std::string(name);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    const std::string folded = Fold(name);
    std::optional<std::string> found;
    // Only entries of the same length are folded and compared. If several spellings match, the
    // last one read is kept.
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry.size() == name.size() && Fold(entry) == folded) {
            found = std::string(entry);
            if (entry == name) break;  // prefer the exact spelling
        }
    }
    ::closedir(d);
    return found;
}

std::filesystem::path ObjectDir(DeviceObjectName::Kind kind) {
    // VxD objects live in the system directory, and every other kind lives in the machine's Device
    // directory.
    return kind == DeviceObjectName::Kind::Vxd ? SystemDir() : MachineDir() / "Device";
}

bool IsVxdName(std::string_view name) {
    // The name must be longer than four bytes, so "x.vxd" passes and ".VXD" alone does not.
    return name.size() > 4 && Fold(name.substr(name.size() - 4)) == ".VXD";
}

std::optional<std::string> DosTarget(std::string_view name) {
    if (!SafeObjectName(name)) return std::nullopt;
    const auto dir = DosDir();
    char buf[kMaxTarget + 1];
    // readlink does not add a NUL terminator, so the string is built from the n bytes it reports.
    // An error other than ENOENT, such as an entry that is not a link, skips the case-insensitive
    // retry.
    ssize_t n = ::readlink((dir / name).c_str(), buf, sizeof buf);  // the exact spelling
    if (n < 0 && errno == ENOENT) {
        auto entry = FindEntry(dir, name);
        if (!entry) return std::nullopt;
        n = ::readlink((dir / *entry).c_str(), buf, sizeof buf);
    }
    // If n equals kMaxTarget + 1, the link filled the buffer and may be longer, so it is refused.
    if (n < 0 || static_cast<std::size_t>(n) > kMaxTarget) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

bool SocketAddress(const std::filesystem::path& path, sockaddr_un* addr, socklen_t* length,
                   int* dirFd) {
    *dirFd = -1;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string text = path.string();
    // The comparison uses >= because the terminating NUL must fit as well. A longer path is
    // reached through its parent opened with O_PATH: fd 7 and file "COM1" give
    // "/proc/self/fd/7/COM1". The caller keeps that fd open until bind or connect has resolved the
    // path.
    if (text.size() >= sizeof addr->sun_path) {
        int fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        text = "/proc/self/fd/" + std::to_string(fd) + "/" + path.filename().string();
        if (text.size() >= sizeof addr->sun_path) {
            ::close(fd);
            errno = ENAMETOOLONG;
            return false;
        }
        *dirFd = fd;
    }
    std::memcpy(addr->sun_path, text.c_str(), text.size() + 1);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return true;
}

void FitSendBuffer(int fd, std::size_t bytes, bool* sized) {
    if (*sized) return;
    // Every socket starts with the system's default size; a message must
    // leave room in it for the kernel's own bookkeeping.
    constexpr std::size_t kOverhead = 4096;
    // This static is measured once per process, from the first socket passed in, and is then used
    // for every socket. If the query fails it stays 0, so every message raises the buffers.
    static const std::size_t defaultRoom = [fd]() -> std::size_t {
        int size = 0;
        socklen_t length = sizeof size;
        if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size <= 0) return 0;
        return static_cast<std::size_t>(size);
    }();
    if (bytes + kOverhead <= defaultRoom) return;
    // 2 * (262144 + 64) = 524416 bytes. *sized is set whether or not the kernel honours this, so
    // each socket tries only once.
    int size = static_cast<int>(2 * (kMaxIoctlBytes + 64));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    *sized = true;
}

int ConnectDevice(const std::filesystem::path& path) {
    sockaddr_un addr{};
    socklen_t length = 0;
    int dirFd = -1;
    if (!SocketAddress(path, &addr, &length, &dirFd)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
            // errno is saved because close could overwrite the reason connect failed. dirFd stays
            // open until after connect, which resolves the /proc path through it.
            int saved = errno;
            ::close(fd);
            fd = -1;
            errno = saved;
        }
    }
    if (dirFd >= 0) ::close(dirFd);
    return fd;
}

}  // namespace platform::detail

namespace win {

using platform::detail::DosTarget;
using platform::detail::FindEntry;
using platform::detail::Fold;
using platform::detail::SafeObjectName;

// The result is a list of NUL-terminated strings followed by one more NUL. For example, names "C:"
// and "COM1" give "C:\0COM1\0\0", which is 9 bytes, and that count is what the function returns. A
// target buffer that is too small gets nothing written to it.
DWORD QueryDosDevice(const char* name, char* target, DWORD max) {
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string result;
    if (name == nullptr) {
        // Every defined name, each NUL-terminated.
        DIR* d = ::opendir((platform::MachineDir() / "DosDevices").c_str());
        if (d != nullptr) {
            while (dirent* e = ::readdir(d)) {
                std::string_view entry(e->d_name);
                // A leading '.' skips ".", "..", and the temporary ".define." links written by
                // DefineDosDevice.
                if (!SafeObjectName(entry) || entry.front() == '.') continue;
                result.append(entry);
                result.push_back('\0');
            }
            ::closedir(d);
        }
    } else {
        if (!SafeObjectName(name)) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        auto link = DosTarget(name);
        if (!link) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        result = *link;
        result.push_back('\0');
    }
    result.push_back('\0');
    if (result.size() > max) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, result.data(), result.size());
    return static_cast<DWORD>(result.size());
}

BOOL DefineDosDevice(DWORD flags, const char* name, const char* target) {
    if (name == nullptr || !SafeObjectName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    const auto dir = platform::MachineDir() / "DosDevices";
    if ((flags & DDD_REMOVE_DEFINITION) != 0) {
        // FindEntry gives the spelling on disk that unlink needs, and DosTarget gives the link
        // text to match.
        auto entry = FindEntry(dir, name);
        auto link = DosTarget(name);
        if (!entry || !link) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        if (target != nullptr || (flags & DDD_EXACT_MATCH_ON_REMOVE) != 0) {
            std::string want = target == nullptr ? std::string() : std::string(target);
            if ((flags & DDD_RAW_TARGET_PATH) == 0 && !want.empty()) want = "\\??\\" + want;
            const bool exact = (flags & DDD_EXACT_MATCH_ON_REMOVE) != 0;
            const bool match =
                exact ? Fold(*link) == Fold(want) : Fold(*link).rfind(Fold(want), 0) == 0;
            if (!match) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
        }
        if (::unlink((dir / *entry).c_str()) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return TRUE;
    }
    if (target == nullptr || target[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string link = target;
    if ((flags & DDD_RAW_TARGET_PATH) == 0) link = "\\??\\" + link;
    // This is the same bound DosTarget reads back, so every link defined here can be queried.
    if (link.size() > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::detail::EnsureObjectDir(dir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    static std::atomic<unsigned> counter{0};
    // The pid and the counter keep temporary names apart across processes and across calls. The
    // leading '.' hides them from the listing.
    const auto temp =
        dir / (".define." + std::to_string(getpid()) + "." + std::to_string(counter++));
    if (::symlink(link.c_str(), temp.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The old spelling is looked up before the rename, because afterwards the exact new name would
    // be found first.
    auto old = FindEntry(dir, name);
    // rename replaces any entry of the same spelling in one step, so the name never goes missing
    // while it is redefined.
    if (::rename(temp.c_str(), (dir / name).c_str()) != 0) {
        ::unlink(temp.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A differently cased old entry, such as "com1" replaced by "COM1", is removed so that only
    // one spelling remains.
    if (old && *old != name) ::unlink((dir / *old).c_str());
    return TRUE;
}

}  // namespace win
