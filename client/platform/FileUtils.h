// File-system routines the upgrade road shares: directories, moves and whole
// files, and the one form in which a file's failure reaches the user.
// Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "SysUtils.h"

/// The first words of the failures to create and to write a file.
constexpr const char *CannotCreateFile = "Cannot create file";
constexpr const char *CannotWriteFile = "Cannot write file";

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

/// Moves Src over Dst, replacing a file there (by a copy when they lie on
/// different volumes), written through to the disk; true on success, the
/// reason in GetLastError otherwise.
bool MoveFileReplace(const std::string &Src, const std::string &Dst);

/// The failure of a file operation as the user reads it:
/// What "<full path of FileName>". <the system's text for Code>
/// (FileName as given when the system cannot make it full).
Exception FileError(const char *What, const std::string &FileName, DWORD Code);

/// Writes all Size bytes at the file's position, in pieces the system takes;
/// returns 0, or the system's error code of the piece that failed.
DWORD WriteAll(HANDLE File, const char *Data, size_t Size);

/// Creates FileName anew (replacing a file of that name) with exclusive
/// access and writes Data. Raises FileError(CannotCreateFile, ...) when the
/// file cannot be created, FileError(CannotWriteFile, ...) when not every
/// byte is written.
void WriteWholeFile(const std::string &FileName, const std::string &Data);
