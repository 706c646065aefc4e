// The self-replacement at exit: the batch's text, and whole runs of a
// stand-in program that records a replacement of its own file and exits,
// after which Wine's cmd runs the batch.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "SysDM.h"
#include "platform/SysUtils.h"
#include "support/TempDir.h"
#include "support/WinDriver.h"

using namespace windriver;

namespace {
const char *const BatchText = "@echo off\r\n"
                              ":loop\r\n"
                              "del %2\r\n"
                              "if exist %2 goto loop\r\n"
                              ":endloop\r\n"
                              "copy %1 %2\r\n"
                              "del %1\r\n"
                              "del %3\r\n";
constexpr size_t BatchSize = 87;
const char *const NewProgramBytes = "new program bytes\r\n\x1A\x00\xFF end";
constexpr size_t NewProgramSize = 25;

// A copy of the stand-in program in a directory whose path has blanks.
class SelfUpgradeRun : public ::testing::Test {
protected:
  TempDir Dir{"brelvik self upg "};
  std::string Program = Dir / "Brelvik Copy.exe";
  std::string NewFile = Dir / "Upgrade dir\\new build.exe";
  std::string Batch = Dir / "bvcopy.bat";
  std::string OldBytes;

  void SetUp() override {
    CopyFileTo(BinDir() + "SelfUpgProgram.exe", Program);
    OldBytes = ReadFileText(Program);
    CreateDirectoryA((Dir / "Upgrade dir").c_str(), nullptr);
  }
  long RunProgram(const std::string &Args) {
    Process P(Program, Args, Dir.Path());
    return P.WaitExit();
  }
};
} // namespace

TEST(WriteSelfUpgBatch, WritesTheEightLinesAndReplacesAnOldFile) {
  ASSERT_EQ(std::string(BatchText).size(), BatchSize);
  TempDir Dir;
  std::string Batch = Dir / "bvcopy.bat";
  WriteFileText(Batch, std::string(200, 'x'));
  WriteSelfUpgBatch(Batch);
  EXPECT_EQ(ReadFileText(Batch), BatchText);
}

TEST(WriteSelfUpgBatch, RaisesTheFileCreationErrorWithTheFullPath) {
  TempDir Dir;
  std::string Blocked = Dir / "bvcopy.bat";
  ASSERT_TRUE(CreateDirectoryA(Blocked.c_str(), nullptr));
  try {
    WriteSelfUpgBatch(Blocked);
    ADD_FAILURE() << "no failure raised";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message().find("Cannot create file \"" + Blocked + "\". "), 0u) << E.Message();
  }
}

TEST_F(SelfUpgradeRun, TheBatchReplacesTheProgramAfterItHasExited) {
  WriteFileText(NewFile, std::string(NewProgramBytes, NewProgramSize));
  WriteFileText(Batch, "an old batch");
  EXPECT_EQ(RunProgram("\"" + NewFile + "\""), 0);
  EXPECT_TRUE(PollUntil([&] {
    return !PathExists(Batch) && !PathExists(NewFile) && PathExists(Program) &&
           ReadFileText(Program) == std::string(NewProgramBytes, NewProgramSize);
  })) << "program "
      << (PathExists(Program) ? "present" : "missing") << ", new file " << PathExists(NewFile)
      << ", batch " << PathExists(Batch);
}

TEST_F(SelfUpgradeRun, NothingRecordedWritesNoBatch) {
  EXPECT_EQ(RunProgram(""), 0);
  EXPECT_FALSE(PathExists(Batch));
  EXPECT_EQ(ReadFileText(Program), OldBytes);
}

TEST_F(SelfUpgradeRun, AMissingNewFileWritesNoBatchAndKeepsTheProgram) {
  EXPECT_EQ(RunProgram("\"" + NewFile + "\""), 0);
  EXPECT_FALSE(PathExists(Batch));
  EXPECT_EQ(ReadFileText(Program), OldBytes);
}

TEST_F(SelfUpgradeRun, ABatchThatCannotBeWrittenIsShownAndTheEndGoesOn) {
  WriteFileText(NewFile, "new");
  ASSERT_TRUE(CreateDirectoryA(Batch.c_str(), nullptr)); // the place is taken
  Process P(Program, "\"" + NewFile + "\"", Dir.Path());
  HWND Box = WaitForWindow(P.Id(), "#32770");
  ASSERT_NE(Box, nullptr) << "no exception box";
  EXPECT_EQ(TextOf(Box), "Brelvik - Test Caller");
  std::vector<std::string> Texts = ChildTexts(Box, "Static");
  EXPECT_TRUE(std::any_of(Texts.begin(), Texts.end(), [&](const std::string &T) {
    return T.find("Cannot create file \"" + Batch + "\"") == 0;
  }));
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(P.WaitExit(), 0);
  EXPECT_EQ(ReadFileText(Program), OldBytes);
  EXPECT_EQ(ReadFileText(NewFile), "new");
}
