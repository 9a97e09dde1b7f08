// Internal: device and DOS name resolution and socket addressing shared by
// the client and server sides of the device transport.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device.h"

namespace platform::detail {

/// Largest input plus output size of one DeviceIoControl call.
inline constexpr std::size_t kMaxIoctlBytes = 256 * 1024;
inline constexpr std::size_t kRequestHeader = 12;
inline constexpr std::size_t kAnswerHeader = 8;

/// A device or DOS name that stays inside its directory: not empty, at most
/// 255 bytes, no '/', '\\', "..", or control characters.
bool SafeObjectName(std::string_view name);

/// The entry of dir whose name equals name without case, if any.
std::optional<std::string> FindEntry(const std::filesystem::path& dir, std::string_view name);

/// Creates dir (DosDevices/, Device/ or the system directory) when missing,
/// creating the machine first when it does not exist.
bool EnsureObjectDir(const std::filesystem::path& dir);

/// The directory holding the sockets of objects of kind.
std::filesystem::path ObjectDir(DeviceObjectName::Kind kind);

/// True when name ends in ".VXD" (any case).
bool IsVxdName(std::string_view name);

/// The link text of DOS name `name`, or nullopt when it is not defined.
std::optional<std::string> DosTarget(std::string_view name);

/// A Unix socket address for path. Paths too long for sun_path go through
/// the parent directory opened as *dirFd (close it after use; -1 if unused).
bool SocketAddress(const std::filesystem::path& path, sockaddr_un* addr, socklen_t* length,
                   int* dirFd);

/// Connects a SOCK_SEQPACKET socket to path; -1 with errno on failure.
int ConnectDevice(const std::filesystem::path& path);

/// Makes sure a message of `bytes` fits the socket's send buffer: the
/// system's default buffer usually holds it, else (once per socket, tracked
/// in *sized) the buffers are raised to hold the largest message.
void FitSendBuffer(int fd, std::size_t bytes, bool* sized);

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace platform::detail
