#include "FileUtils.h"

#include <windows.h>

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

void ForceFileDirectory(const std::string &FileName) { ForceDirectories(ExtractFilePath(FileName)); }
