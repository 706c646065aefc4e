// A fresh directory under the system's temporary directory for one test,
// removed with everything in it at the end; and small file helpers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace windriver {

class TempDir {
public:
  /// Creates "<Base><Prefix><pid>-<n>\", Base being the system's temporary
  /// directory unless given (with a trailing backslash); Prefix may contain
  /// blanks.
  explicit TempDir(const std::string &Prefix = "brelvik-test-", const std::string &Base = "");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  /// The directory's full path, ending in a backslash.
  const std::string &Path() const { return FPath; }
  /// Path() followed by Name.
  std::string operator/(const std::string &Name) const { return FPath + Name; }

private:
  std::string FPath;
};

/// Writes Content to a new file (replacing one); throws std::runtime_error
/// when it cannot.
void WriteFileText(const std::string &Name, const std::string &Content);
/// The bytes of a file; throws std::runtime_error when it cannot be read.
std::string ReadFileText(const std::string &Name);
/// Something (file or directory) of that name exists.
bool PathExists(const std::string &Name);
/// A directory of that name exists.
bool DirectoryExists(const std::string &Name);
/// The names in a directory given with its trailing backslash (without "."
/// and ".."), sorted.
std::vector<std::string> DirEntries(const std::string &Dir);
/// Copies a file, replacing the target; throws std::runtime_error on failure.
void CopyFileTo(const std::string &From, const std::string &To);
/// A Unix path as this Windows process sees it under Wine (drive Z: is the
/// root), without a trailing backslash.
std::string WinePath(const std::string &Unix);

} // namespace windriver
