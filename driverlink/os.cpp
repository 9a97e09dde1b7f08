/*
 * Detects the Windows family and release with GetVersionEx and stores the resulting kind and a
 * formatted version text in the process-wide state. CurrentOSKind reads the stored kind back
 * without querying again.
 */
#include "driverlink/os.h"

#include <cstdio>
#include <cstring>

#include "driverlink/state.h"
#include "platform/version.h"

using driverlink::g_osKind;
using driverlink::g_versionText;

std::uint32_t GetOSType(char* versionText) {
    // Reset first, so a failed query or an unrecognised platform leaves OS_UNKNOWN.
    g_osKind = OS_UNKNOWN;
    win::OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof(info);

    const char* name = nullptr;
    if (!win::GetVersionEx(&info)) {
        std::snprintf(g_versionText, sizeof(g_versionText), "%s", "Unknown OS!");
    } else if (info.dwPlatformId == win::VER_PLATFORM_WIN32_WINDOWS) {
        // On the 9x line, 4.10 and later count as WIN98: for example 4.0 gives WIN95 and 4.10
        // gives WIN98.
        if (info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion >= 10)) {
            g_osKind = OS_WIN98;
            name = "WIN98";
        } else {
            g_osKind = OS_WIN95;
            name = "WIN95";
        }
    } else if (info.dwPlatformId == win::VER_PLATFORM_WIN32_NT) {
        // NT 4 and earlier share OS_WINNT; a later major version picks WIN2000 only when its minor
        // version is 0.
        if (info.dwMajorVersion <= 4) {
            g_osKind = OS_WINNT;
            name = "WINNT";
        } else if (info.dwMinorVersion == 0) {
            g_osKind = OS_WIN2000;
            name = "WIN2000";
        } else {
            g_osKind = OS_WIN2001;
            name = "WIN2001";
        }
    }

    if (name != nullptr) {
        // The service-pack text need not be terminated inside its 128 bytes;
        // a long one is cut where the 128-byte version text ends.
        const int csdLength = static_cast<int>(strnlen(info.szCSDVersion, sizeof(info.szCSDVersion)));
        // For example: "WIN2000 Versie 5.00 Service Pack 4 Build 2195". Only the low word of the
        // build number is shown.
        std::snprintf(g_versionText, sizeof(g_versionText), "%s Versie %ld.%02ld %.*s Build %u", name,
                      static_cast<long>(static_cast<std::int32_t>(info.dwMajorVersion)),
                      static_cast<long>(static_cast<std::int32_t>(info.dwMinorVersion)), csdLength,
                      info.szCSDVersion, static_cast<unsigned>(info.dwBuildNumber & 0xFFFF));
    }
    // When no name was chosen and the query succeeded, the previous version text is copied
    // unchanged. The copy is at most 128 bytes including the terminator.
    if (versionText != nullptr) std::memcpy(versionText, g_versionText, std::strlen(g_versionText) + 1);
    return g_osKind;
}

std::uint32_t CurrentOSKind() { return g_osKind; }
