// GetVersionEx and the computer name of the emulated machine, read from the
// registry where Windows keeps them:
//   NT family: SOFTWARE\Microsoft\Windows NT\CurrentVersion
//              CurrentVersion "5.1", CurrentBuildNumber "2600",
//              CSDVersion "Service Pack 2"
//   9x:        SOFTWARE\Microsoft\Windows\CurrentVersion
//              VersionNumber "4.10.1998", SubVersionNumber " A "
//   (the NT key is looked at first; neither readable: the query fails)
//   computer name: SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName,
//              value ComputerName
#pragma once

#include "platform/win32.h"

namespace win {

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

/// The 148-byte version record.
struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;  ///< on 9x the high word holds major and minor, as Windows 9x reports
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFO) == 148);

/// FALSE (last error set) when dwOSVersionInfoSize is not 148 or the machine
/// records no version.
BOOL GetVersionEx(OSVERSIONINFO* info);

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
/// *size in: capacity, out: length without the NUL.
BOOL GetComputerName(char* buffer, DWORD* size);

}  // namespace win
