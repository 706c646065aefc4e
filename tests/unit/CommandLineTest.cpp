// The six command-line values and the title rule.
#include <gtest/gtest.h>

#include "CommandLine.h"

TEST(ReadCmdParams, FillsTheRecordOnlyForSixValues) {
  EXPECT_FALSE(ReadCmdParams({"u", "1.0", "App", "1", "2"}));
  EXPECT_FALSE(ReadCmdParams({"u", "1.0", "App", "1", "2", "3", "4"}));
  EXPECT_EQ(CmdParams.ScriptURL, "");
  EXPECT_EQ(CmdParams.WndHandle, 0);

  ASSERT_TRUE(ReadCmdParams({" http://h/s.ini", "1.0 ", "我的 程序", "$ff", "12 ", "-7"}));
  EXPECT_EQ(CmdParams.ScriptURL, " http://h/s.ini"); // values 1 to 3 exactly as given
  EXPECT_EQ(CmdParams.Version, "1.0 ");
  EXPECT_EQ(CmdParams.AppName, "我的 程序");
  EXPECT_EQ(CmdParams.WndHandle, 255);
  EXPECT_EQ(CmdParams.CloseMsg, 0); // a trailing blank does not convert
  EXPECT_EQ(CmdParams.ProcessID, -7);
}

TEST(TitleFor, NamesTheCallerWhenItHasOne) {
  EXPECT_EQ(TitleFor(""), "Brelvik");
  EXPECT_EQ(TitleFor("My App"), "Brelvik - My App");
  EXPECT_EQ(TitleFor("100%s"), "Brelvik - 100%s");
}
