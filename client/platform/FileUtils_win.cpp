#include "FileUtils.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "SysUtils.h"

namespace {
constexpr size_t ShortestPathToCreate = 3; // "C:\" and shorter exist or cannot be made
// The longest full paths the system's ANSI calls take, in characters: a file
// name within MAX_PATH with its terminating zero, a directory with room left
// for an 8.3 name inside it.
constexpr size_t MaxFilePathChars = MAX_PATH - 1;
constexpr size_t MaxDirectoryPathChars = MAX_PATH - 12 - 1;
const char *const UnableToCreateDirectory = "Unable to create directory";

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
  std::string Full = Path;
  DWORD Need = GetFullPathNameA(Path.c_str(), 0, nullptr, nullptr);
  if (Need > 0) {
    std::string Buffer(Need, '\0');
    DWORD Len = GetFullPathNameA(Path.c_str(), Need, &Buffer[0], nullptr);
    if (Len > 0 && Len < Need) Full = Buffer.substr(0, Len);
  }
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

namespace {
constexpr DWORD FullPathBufferSize = 1024;

struct FileCloser {
  void operator()(HANDLE H) const { CloseHandle(H); }
};
using TFileHandle = std::unique_ptr<void, FileCloser>;

std::string FullPathOf(const std::string &FileName) {
  char Buffer[FullPathBufferSize];
  DWORD Len = GetFullPathNameA(FileName.c_str(), FullPathBufferSize, Buffer, nullptr);
  return Len > 0 && Len < FullPathBufferSize ? std::string(Buffer, Len) : FileName;
}

// The system's text for an error code, without its line break.
std::string SystemErrorText(DWORD Code) {
  char *Text = nullptr;
  DWORD Len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, Code, 0, reinterpret_cast<char *>(&Text), 0, nullptr);
  std::string Result = Len ? Trim(std::string(Text, Len)) : "Error " + std::to_string(Code);
  LocalFree(Text);
  return Result;
}
} // namespace

void SaveLinesToFile(const std::vector<std::string> &Lines, const std::string &FileName) {
  HANDLE Created = CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Created == INVALID_HANDLE_VALUE) {
    DWORD Code = GetLastError();
    throw Exception("Cannot create file \"" + FullPathOf(FileName) + "\". " +
                    SystemErrorText(Code));
  }
  TFileHandle File(Created);
  std::string Text;
  for (const std::string &Line : Lines)
    Text += Line + "\r\n";
  DWORD Written = 0;
  if (!WriteFile(File.get(), Text.data(), DWORD(Text.size()), &Written, nullptr) ||
      Written != Text.size())
    throw Exception("Stream write error");
}
