// File-system routines the upgrade road shares. Windows only.
#pragma once

#include <string>

/// Creates Dir together with every missing parent; returns whether Dir
/// exists afterwards. An empty Dir raises Exception("Unable to create
/// directory"). A path is cut after its last backslash or colon; the second
/// byte of a double-byte character is never taken for either.
bool ForceDirectories(const std::string &Dir);

/// ForceDirectories for the directory part of a file path: raises
/// "Unable to create directory" when that part is empty. Whether a
/// non-empty directory could be made is left to the write that follows.
void ForceFileDirectory(const std::string &FileName);
