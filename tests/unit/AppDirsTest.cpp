// Where the program keeps its files, under its own directory.
#include <windows.h>

#include <gtest/gtest.h>

#include "AppDirs.h"

namespace {
std::string ProgramDir() {
  char Path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string S = Path;
  return S.substr(0, S.find_last_of('\\') + 1);
}
} // namespace

TEST(GetAppDir, IsTheProgramDirectoryWithOneBackslash) {
  std::string Dir = ProgramDir();
  EXPECT_EQ(GetAppDir(""), Dir);
  EXPECT_EQ(GetAppDir("Upgrade"), Dir + "Upgrade\\");
  EXPECT_EQ(GetAppDir("Upgrade  "), Dir + "Upgrade\\");
  EXPECT_EQ(GetAppDir("Upgrade\\"), Dir + "Upgrade\\");
}

TEST(GetUpgradeDir, LiesUnderTheProgramDirectory) {
  EXPECT_EQ(GetUpgradeDir(), ProgramDir() + "Upgrade\\");
  EXPECT_EQ(GetScriptFile(), ProgramDir() + "Upgrade\\Script.bvs");
}
