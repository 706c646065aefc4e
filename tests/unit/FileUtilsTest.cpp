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
