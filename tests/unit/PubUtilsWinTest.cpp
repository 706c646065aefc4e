#include <windows.h>

#include <gtest/gtest.h>

#include "Global.h"
#include "PubUtils.h"
#include "SysDM.h"
#include "platform/Win32.h"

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

TEST(FullPath, GivesTheAbsoluteFormOfAPath) {
  char Cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, Cwd);
  EXPECT_EQ(FullPath("a.txt"), NormalizeDir(Cwd) + "a.txt");
  EXPECT_EQ(FullPath("C:\\x\\..\\y\\b.exe"), "C:\\y\\b.exe");
  // A relative and an absolute path of one file compare equal.
  EXPECT_EQ(FullPath(".\\sub\\..\\a.txt"), FullPath(NormalizeDir(Cwd) + "a.txt"));
  EXPECT_EQ(FullPath("C:\\" + std::string(2000, 'a')), "");
}

TEST(ReadCmdParams, FillsTheRecordOnlyForSixValues) {
  EXPECT_FALSE(TSysDataModule::ReadCmdParams({"u", "1.0", "App", "1", "2"}));
  EXPECT_FALSE(TSysDataModule::ReadCmdParams({"u", "1.0", "App", "1", "2", "3", "4"}));
  EXPECT_EQ(CmdParams.ScriptURL, "");
  EXPECT_EQ(CmdParams.WndHandle, 0);

  ASSERT_TRUE(
      TSysDataModule::ReadCmdParams({" http://h/s.ini", "1.0 ", "我的 程序", "$ff", "12 ", "-7"}));
  EXPECT_EQ(CmdParams.ScriptURL, " http://h/s.ini"); // values 1 to 3 exactly as given
  EXPECT_EQ(CmdParams.Version, "1.0 ");
  EXPECT_EQ(CmdParams.AppName, "我的 程序");
  EXPECT_EQ(CmdParams.WndHandle, 255);
  EXPECT_EQ(CmdParams.CloseMsg, 0); // a trailing blank does not convert
  EXPECT_EQ(CmdParams.ProcessID, -7);
}

TEST(TitleFor, NamesTheCallerWhenItHasOne) {
  EXPECT_EQ(TSysDataModule::TitleFor(""), "Brelvik");
  EXPECT_EQ(TSysDataModule::TitleFor("My App"), "Brelvik - My App");
  EXPECT_EQ(TSysDataModule::TitleFor("100%s"), "Brelvik - 100%s");
}
