// Whole-subtree registry operations used by wlreg: reading a subtree for
// export, deleting one, and applying parsed `.reg` operations atomically.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "regfile/regfile.h"

namespace regfile {

/// Reads the key at path (below HKEY_LOCAL_MACHINE) and, when recursive, its
/// subtree, each key followed by its subkeys in name order.
win::LONG ReadTree(const std::string& path, std::vector<Key>* keys, bool recursive = true);

/// Deletes the key at path with its subtree in one transaction.
/// ERROR_FILE_NOT_FOUND when it does not exist.
win::LONG DeleteTree(const std::string& path);

/// Applies keys in one transaction: all of it or, on failure, nothing; then
/// *failedLine is the line of the operation that failed.
win::LONG Apply(const std::vector<Key>& keys, int* failedLine);

/// A one-line description of a Win32 error number.
std::string ErrorText(win::LONG error);

}  // namespace regfile
