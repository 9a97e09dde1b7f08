// Operating-system detection. GetOSType must run in a process before any
// adapter discovery or driver open.
#pragma once

#include <cstdint>

/// OS kinds; each a single bit, so families are tested with masks
/// (kind & 3: the 9x family; kind & 0x3C: the NT family).
enum : std::uint32_t {
    OS_UNKNOWN = 0,
    OS_WIN95 = 1,
    OS_WIN98 = 2,
    OS_WINNT = 4,
    OS_WIN2000 = 8,
    OS_WIN2001 = 32,
};

/// Detects the OS kind, sets the process-wide kind and version text, and
/// copies the text into versionText (128 bytes) when it is not null.
std::uint32_t GetOSType(char* versionText);

/// The kind the last GetOSType call set (OS_UNKNOWN before the first).
std::uint32_t CurrentOSKind();
