// File-system routines the upgrade road shares. Windows only.
#pragma once

#include <string>
#include <vector>

/// Creates Dir together with every missing parent; returns whether Dir
/// exists afterwards. An empty Dir, or a relative one whose first missing
/// directory has no parent part, raises Exception("Unable to create
/// directory"); a Dir whose full path is longer than the system takes for a
/// directory raises Exception naming it, before anything is created. A path
/// is cut after its last backslash or colon; the second byte of a
/// double-byte character is never taken for either.
bool ForceDirectories(const std::string &Dir);

/// ForceDirectories for the directory part of a file path: raises
/// "Unable to create directory" when that part is empty, and names the path
/// when the file's full path is longer than the system takes (nothing is
/// created then). Whether a non-empty directory could be made is left to the
/// write that follows.
void ForceFileDirectory(const std::string &FileName);

/// True when FileName can be found and is not a directory.
bool FileExists(const std::string &FileName);

/// Creates FileName anew (replacing a file of that name) with exclusive
/// access and writes every line followed by CR LF. Raises Exception
/// ("Cannot create file "<full path>". <system reason>") when the file cannot
/// be created, and Exception("Stream write error") when not every byte is
/// written.
void SaveLinesToFile(const std::vector<std::string> &Lines, const std::string &FileName);
