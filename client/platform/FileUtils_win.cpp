#include "FileUtils.h"

#include <windows.h>

#include <memory>

#include "SysUtils.h"

namespace {
constexpr size_t ShortestPathToCreate = 3; // "C:\" and shorter exist or cannot be made

bool DirectoryExists(const std::string &Dir) {
  DWORD Attr = GetFileAttributesA(Dir.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithoutTrailingBackslash(const std::string &S) {
  return EndsWithBackslash(S) ? S.substr(0, S.size() - 1) : S;
}
} // namespace

bool ForceDirectories(const std::string &Dir) {
  if (Dir.empty()) throw Exception("Unable to create directory");
  std::string D = WithoutTrailingBackslash(Dir);
  std::string Parent = ExtractFilePath(D);
  if (D.size() < ShortestPathToCreate || DirectoryExists(D) || Parent == D) return true;
  return ForceDirectories(Parent) && CreateDirectoryA(D.c_str(), nullptr);
}

void ForceFileDirectory(const std::string &FileName) {
  ForceDirectories(ExtractFilePath(FileName));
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
