// Directory creation for target paths, on real directories.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

namespace {
bool DirExists(const std::string &Path) {
  DWORD A = GetFileAttributesA(Path.c_str());
  return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ErrorOf(void (*F)(const std::string &), const std::string &Arg) {
  try {
    F(Arg);
  } catch (const Exception &E) {
    return E.Message();
  }
  return "";
}

void Force(const std::string &D) { ForceDirectories(D); }
} // namespace

class ForceDirectoriesTest : public testing::Test {
protected:
  std::string Dir; // fresh, with a trailing backslash
  void SetUp() override {
    char Temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, Temp);
    Dir = std::string(Temp) + "brelvik-fd-" + std::to_string(GetCurrentProcessId()) + "-" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(CreateDirectoryA(Dir.c_str(), nullptr));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
};

TEST_F(ForceDirectoriesTest, CreatesEveryMissingParent) {
  EXPECT_TRUE(ForceDirectories(Dir + "a\\b\\c"));
  EXPECT_TRUE(DirExists(Dir + "a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(Dir + "x\\y\\")); // one trailing backslash is dropped
  EXPECT_TRUE(DirExists(Dir + "x\\y"));
  EXPECT_TRUE(ForceDirectories(Dir + "a\\b")); // existing
}

TEST_F(ForceDirectoriesTest, ShortAndRootPathsCountAsMade) {
  EXPECT_TRUE(ForceDirectories("C:\\"));
  EXPECT_TRUE(ForceDirectories("C:"));
  EXPECT_TRUE(ForceDirectories("ab"));
}

TEST_F(ForceDirectoriesTest, NeverCutsInsideADoubleByteCharacter) {
  // The second byte of 乗 in GBK is a backslash.
  std::string Name = Dir + "乗\\子乗";
  EXPECT_TRUE(ForceDirectories(Name));
  EXPECT_TRUE(DirExists(Name));
  EXPECT_TRUE(DirExists(Dir + "乗"));
  ForceFileDirectory(Dir + "乗乗\\f.txt");
  EXPECT_TRUE(DirExists(Dir + "乗乗"));
}

TEST_F(ForceDirectoriesTest, FailsWhenThereIsNoDirectoryPart) {
  EXPECT_EQ(ErrorOf(Force, ""), "Unable to create directory");
  EXPECT_EQ(ErrorOf(ForceFileDirectory, "f.txt"), "Unable to create directory");
  // A relative path's first directory has an empty parent.
  EXPECT_EQ(ErrorOf(ForceFileDirectory, "no-such-dir-here\\f.txt"), "Unable to create directory");
}

TEST_F(ForceDirectoriesTest, ForceFileDirectoryMakesTheFilesDirectory) {
  ForceFileDirectory(Dir + "p\\q\\f.txt");
  EXPECT_TRUE(DirExists(Dir + "p\\q"));
  EXPECT_FALSE(DirExists(Dir + "p\\q\\f.txt"));
}

namespace {
constexpr size_t LongestDirectoryChars = 247; // MAX_PATH less room for an 8.3 name and the zero
constexpr size_t LongestFileChars = 259;      // MAX_PATH less the zero

// Dir followed by "a\" Levels times.
std::string Nested(const std::string &Dir, size_t Levels) {
  std::string Path = Dir;
  for (size_t I = 0; I < Levels; ++I)
    Path += "a\\";
  return Path;
}

// Dir followed by one more name that makes the whole Chars long.
std::string OfLength(const std::string &Dir, size_t Chars) {
  return Dir + std::string(Chars - Dir.size(), 'd');
}

std::string TooLongText(const std::string &Path, size_t Max) {
  return "The path is longer than the system allows (" + std::to_string(Path.size()) +
         " characters, at most " + std::to_string(Max) + "): \"" + Path + "\"";
}
} // namespace

TEST_F(ForceDirectoriesTest, ADeepPathLongerThanTheSystemAllowsFailsAtOnceNamingIt) {
  const std::string Deep = Nested(Dir, 20000); // 40 kB in 20,000 levels
  EXPECT_EQ(ErrorOf(Force, Deep),
            TooLongText(Deep.substr(0, Deep.size() - 1), LongestDirectoryChars));
  EXPECT_EQ(ErrorOf(ForceFileDirectory, Deep + "f.txt"),
            TooLongText(Deep + "f.txt", LongestFileChars));
  EXPECT_FALSE(DirExists(Dir + "a"));
}

TEST_F(ForceDirectoriesTest, PathsUpToTheSystemsLimitsAreMade) {
  const std::string Longest = OfLength(Dir, LongestDirectoryChars);
  EXPECT_TRUE(ForceDirectories(Longest + "\\"));
  EXPECT_TRUE(DirExists(Longest));
  EXPECT_EQ(ErrorOf(Force, Longest + "e"), TooLongText(Longest + "e", LongestDirectoryChars));
  EXPECT_FALSE(DirExists(Longest + "e"));

  ForceFileDirectory(OfLength(Dir + "f\\", LongestFileChars));
  EXPECT_TRUE(DirExists(Dir + "f"));
  const std::string TooLong = OfLength(Dir + "g\\", LongestFileChars + 1);
  EXPECT_EQ(ErrorOf(ForceFileDirectory, TooLong), TooLongText(TooLong, LongestFileChars));
  EXPECT_FALSE(DirExists(Dir + "g"));
}

TEST_F(ForceDirectoriesTest, TheLimitCountsCharactersNotBytes) {
  // 乗 is one character in two bytes; levels of 20 keep each name short.
  std::string Path = Dir;
  for (size_t Chars = Dir.size(); Chars < LongestDirectoryChars; ++Chars)
    Path += (Chars - Dir.size()) % 21 == 20 ? "\\" : "乗";
  ASSERT_GT(Path.size(), LongestDirectoryChars + 100);
  EXPECT_TRUE(ForceDirectories(Path));
  EXPECT_TRUE(DirExists(Path));
}
