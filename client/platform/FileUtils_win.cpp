#include "FileUtils.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "SysUtils.h"
#include "Win32.h"

namespace {
constexpr size_t ShortestPathToCreate = 3; // "C:\" and shorter exist or cannot be made
// The longest full paths the system's ANSI calls take, in characters: a file
// name within MAX_PATH with its terminating zero, a directory with room left
// for an 8.3 name inside it.
constexpr size_t MaxFilePathChars = MAX_PATH - 1;
constexpr size_t MaxDirectoryPathChars = MAX_PATH - 12 - 1;
const char *const UnableToCreateDirectory = "Unable to create directory";
// Every piece goes through WriteFile, which takes a 32-bit count.
constexpr size_t MaxWritePiece = 1u << 30;
constexpr DWORD MoveReplaceFlags =
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

bool DirectoryExists(const std::string &Dir) {
  DWORD Attr = GetFileAttributesA(Dir.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithoutTrailingBackslash(const std::string &S) {
  return EndsWithBackslash(S) ? S.substr(0, S.size() - 1) : S;
}

// The characters of Path's full form; of Path itself when the system cannot
// give that (a path too long for it, for one).
size_t FullPathChars(const std::string &Path) {
  std::string Full = FullPath(Path);
  if (Full.empty()) Full = Path;
  return size_t(MultiByteToWideChar(CP_ACP, 0, Full.data(), int(Full.size()), nullptr, 0));
}

// Raises before anything is created when the system could not take Path.
void CheckPathLength(const std::string &Path, size_t MaxChars) {
  size_t Chars = FullPathChars(Path);
  if (Chars > MaxChars)
    throw Exception("The path is longer than the system allows (" + std::to_string(Chars) +
                    " characters, at most " + std::to_string(MaxChars) + "): \"" + Path + "\"");
}
} // namespace

// Iterative, and only for paths the system takes: depth costs no stack.
bool ForceDirectories(const std::string &Dir) {
  if (Dir.empty()) throw Exception(UnableToCreateDirectory);
  const std::string Target = WithoutTrailingBackslash(Dir);
  CheckPathLength(Target, MaxDirectoryPathChars);
  // The lengths of the missing directories, each a prefix of Target,
  // innermost first.
  std::vector<size_t> Missing;
  std::string D = Target;
  for (;;) {
    std::string Parent = ExtractFilePath(D);
    if (D.size() < ShortestPathToCreate || DirectoryExists(D) || Parent == D) break;
    // A relative path's first directory has no parent to be made in.
    if (Parent.empty()) throw Exception(UnableToCreateDirectory);
    Missing.push_back(D.size());
    D = WithoutTrailingBackslash(Parent);
  }
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It)
    if (!CreateDirectoryA(Target.substr(0, *It).c_str(), nullptr)) return false;
  return true;
}

void ForceFileDirectory(const std::string &FileName) {
  std::string Dir = ExtractFilePath(FileName);
  if (Dir.empty()) throw Exception(UnableToCreateDirectory);
  CheckPathLength(FileName, MaxFilePathChars);
  ForceDirectories(Dir);
}

bool FileExists(const std::string &FileName) {
  DWORD Attr = GetFileAttributesA(FileName.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && !(Attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveFileReplace(const std::string &Src, const std::string &Dst) {
  return MoveFileExA(Src.c_str(), Dst.c_str(), MoveReplaceFlags) != FALSE;
}

Exception FileError(const char *What, const std::string &FileName, DWORD Code) {
  std::string Full = FullPath(FileName);
  return Exception(std::string(What) + " \"" + (Full.empty() ? FileName : Full) + "\". " +
                   SystemErrorText(Code));
}

DWORD WriteAll(HANDLE File, const char *Data, size_t Size) {
  for (size_t Done = 0; Done < Size;) {
    DWORD Written = 0;
    if (!WriteFile(File, Data + Done, DWORD(std::min(Size - Done, MaxWritePiece)), &Written,
                   nullptr))
      return GetLastError();
    if (Written == 0) return ERROR_WRITE_FAULT;
    Done += Written;
  }
  return 0;
}

void WriteWholeFile(const std::string &FileName, const std::string &Data) {
  THandle File(CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File) throw FileError(CannotCreateFile, FileName, GetLastError());
  if (DWORD Code = WriteAll(File.Get(), Data.data(), Data.size()))
    throw FileError(CannotWriteFile, FileName, Code);
}
