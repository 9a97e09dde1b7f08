// The global atom table of the emulated machine. It is kept in the machine,
// so atoms outlive the process that added them (as they outlive a console
// program on Windows until the session ends).
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace win {

using ATOM = WORD;

/// Adds name (case-insensitive) or raises its reference count; "#123" gives
/// the integer atom 123 without an entry. 0 on failure.
ATOM GlobalAddAtom(const char* name);
/// The atom of name, or 0 with ERROR_FILE_NOT_FOUND.
ATOM GlobalFindAtom(const char* name);
/// Lowers the reference count, removing the atom at zero. Returns 0 on
/// success, the atom itself on failure (as Windows does).
ATOM GlobalDeleteAtom(ATOM atom);
/// Copies the atom's name; returns its length, 0 on failure.
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);

}  // namespace win

namespace platform {

struct AtomEntry {
    win::ATOM atom;
    std::string name;
    unsigned references;
};
/// Every string atom of the machine, in atom order.
std::vector<AtomEntry> ListAtoms();

}  // namespace platform
