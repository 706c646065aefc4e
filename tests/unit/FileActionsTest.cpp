// The file actions and the starts of EXECUTE and RUN, on real files and real
// processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "FileActions.h"
#include "ScriptExecutor.h"
#include "SelfReplacement.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

using namespace usertexts;
using namespace windriver;
using failuretext::FailureOf;

namespace {
std::string LowerAscii(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; });
  return S;
}

TActionItem Action(TActionKind Kind, const std::string &Param1, const std::string &Param2 = "") {
  TActionItem Item;
  Item.Kind = Kind;
  Item.Param1 = Param1;
  Item.Param2 = Param2;
  return Item;
}

// Performs the actions; returns the failure's text, empty when none.
std::string Perform(const TActionItems &Actions) {
  return FailureOf([&] { DoActions(Actions); });
}
} // namespace

// ---------------------------------------------------------------------------
// File actions

class ActionsTest : public ::testing::Test {
protected:
  TempDir Dir;

  std::string File(const std::string &Name, const std::string &Content) {
    WriteFileText(Dir / Name, Content);
    return Dir / Name;
  }
  void SetUp() override { SelfUpgFiles.Record("", ""); }
};

TEST_F(ActionsTest, ReplaceMovesOverAnExistingFile) {
  std::string Src = File("new.dll", "new"), Dst = File("old.dll", "old");
  EXPECT_EQ(Perform({Action(TActionKind::Replace, Src, Dst)}), "");
  EXPECT_EQ(ReadFileText(Dst), "new");
  EXPECT_FALSE(PathExists(Src));
}

TEST_F(ActionsTest, ReplaceAndAddCreateTheMissingDirectories) {
  std::string Src1 = File("a.txt", "a"), Src2 = File("b.txt", "b");
  std::string Dst1 = Dir / "x\\y\\a.txt", Dst2 = Dir / "p\\q\\r\\b.txt";
  EXPECT_EQ(
      Perform({Action(TActionKind::Replace, Src1, Dst1), Action(TActionKind::Add, Src2, Dst2)}),
      "");
  EXPECT_EQ(ReadFileText(Dst1), "a");
  EXPECT_EQ(ReadFileText(Dst2), "b");
  EXPECT_FALSE(PathExists(Src1));
  EXPECT_FALSE(PathExists(Src2));
}

TEST_F(ActionsTest, ReplaceOfAMissingSourceFails) {
  std::string Dst = File("old.dll", "old");
  EXPECT_EQ(Perform({Action(TActionKind::Replace, Dir / "missing.dll", Dst)}), ReplaceFailedText);
  EXPECT_EQ(ReadFileText(Dst), "old");
}

TEST_F(ActionsTest, AddToAFreePlaceMoves) {
  std::string Src = File("new.txt", "new");
  EXPECT_EQ(Perform({Action(TActionKind::Add, Src, Dir / "added.txt")}), "");
  EXPECT_EQ(ReadFileText(Dir / "added.txt"), "new");
  EXPECT_FALSE(PathExists(Src));
}

TEST_F(ActionsTest, AddOntoAnExistingFileDoesNothing) {
  std::string Src = File("new.txt", "new"), Dst = File("there.txt", "kept");
  // Also when the source is missing: nothing at all is tried.
  EXPECT_EQ(
      Perform({Action(TActionKind::Add, Src, Dst), Action(TActionKind::Add, Dir / "missing", Dst)}),
      "");
  EXPECT_EQ(ReadFileText(Dst), "kept");
  EXPECT_EQ(ReadFileText(Src), "new");
}

TEST_F(ActionsTest, AddFailures) {
  std::string Src = File("new.txt", "new");
  CreateDirectoryA((Dir / "adir").c_str(), nullptr);
  EXPECT_EQ(Perform({Action(TActionKind::Add, Dir / "missing.txt", Dir / "free.txt")}),
            AddFailedText);
  EXPECT_FALSE(PathExists(Dir / "free.txt"));
  // A directory at the destination is no file: the move is tried and fails.
  EXPECT_EQ(Perform({Action(TActionKind::Add, Src, Dir / "adir")}), AddFailedText);
  EXPECT_EQ(ReadFileText(Src), "new");
}

TEST_F(ActionsTest, DestinationWithoutDirectoryPartFails) {
  std::string Src = File("new.txt", "new");
  for (TActionKind Kind : {TActionKind::Replace, TActionKind::Add})
    for (const char *Dst : {"", "bare.txt"}) {
      SCOPED_TRACE(std::string("kind ") + std::to_string(int(Kind)) + " dst '" + Dst + "'");
      EXPECT_EQ(Perform({Action(Kind, Src, Dst)}), NoDirectoryText);
      EXPECT_EQ(ReadFileText(Src), "new");
    }
}

TEST_F(ActionsTest, DeleteRemovesAFileWhateverItsAttributes) {
  std::string Plain = File("plain.txt", "x"), Locked = File("locked.txt", "x");
  ASSERT_TRUE(SetFileAttributesA(Locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(GetFileAttributesA(Locked.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Perform({Action(TActionKind::Delete, Plain), Action(TActionKind::Delete, Locked)}), "");
  EXPECT_FALSE(PathExists(Plain));
  EXPECT_FALSE(PathExists(Locked));
}

TEST_F(ActionsTest, DeleteOfAMissingFileFails) {
  EXPECT_EQ(Perform({Action(TActionKind::Delete, Dir / "missing.txt")}), DeleteFailedText);
}

TEST_F(ActionsTest, UnknownKindsDoNothing) {
  std::string Src = File("a.txt", "a");
  TActionItem Odd = Action(TActionKind::Replace, Src, Dir / "b.txt");
  Odd.Kind = TActionKind(9); // a byte of no kind
  EXPECT_EQ(Perform({Action(TActionKind::None, Src, Dir / "b.txt"), Odd}), "");
  EXPECT_TRUE(PathExists(Src));
  EXPECT_FALSE(PathExists(Dir / "b.txt"));
}

TEST_F(ActionsTest, TheFirstFailureStopsTheRest) {
  std::string First = File("1.txt", "1"), Last = File("3.txt", "3");
  EXPECT_EQ(Perform({Action(TActionKind::Delete, First), Action(TActionKind::Delete, Dir / "2.txt"),
                     Action(TActionKind::Delete, Last)}),
            DeleteFailedText);
  EXPECT_FALSE(PathExists(First));
  EXPECT_TRUE(PathExists(Last));
}

// The test program itself is the running program here.
TEST_F(ActionsTest, ReplaceOfTheOwnFileIsOnlyRecorded) {
  std::string Exe = Application.ExeName();
  std::string OwnBytes = ReadFileText(Exe);
  std::string First = File("first.exe", "1"), Second = Dir / "missing-second.exe";
  std::string Other = File("other.txt", "x");

  EXPECT_EQ(Perform({Action(TActionKind::Replace, First, LowerAscii(Exe))}), "");
  EXPECT_EQ(SelfUpgFiles.Get().SrcFile, First);
  EXPECT_EQ(SelfUpgFiles.Get().DstFile, LowerAscii(Exe));
  EXPECT_TRUE(PathExists(First));

  // A second one replaces the record (a missing source is only recorded too),
  // and the actions behind it go on.
  std::string Upper = UpperCaseAscii(Exe);
  EXPECT_EQ(
      Perform({Action(TActionKind::Replace, Second, Upper), Action(TActionKind::Delete, Other)}),
      "");
  EXPECT_EQ(SelfUpgFiles.Get().SrcFile, Second);
  EXPECT_EQ(SelfUpgFiles.Get().DstFile, Upper);
  EXPECT_FALSE(PathExists(Other));
  EXPECT_EQ(ReadFileText(Exe), OwnBytes);
}

TEST_F(ActionsTest, RelativePathsResolveAgainstTheCurrentDirectory) {
  std::string Exe = Application.ExeName();
  std::string ExeDir = Exe.substr(0, Exe.rfind('\\') + 1);
  std::string Name = Exe.substr(ExeDir.size());
  char Saved[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, Saved);
  ASSERT_TRUE(SetCurrentDirectoryA(ExeDir.c_str()));
  std::string Src = File("n.exe", "n");
  std::string Answer =
      Perform({Action(TActionKind::Replace, Src, ".\\x\\..\\" + UpperCaseAscii(Name))});
  SetCurrentDirectoryA(Saved);
  EXPECT_EQ(Answer, "");
  EXPECT_EQ(SelfUpgFiles.Get().DstFile, ExeDir + UpperCaseAscii(Name));
  EXPECT_TRUE(PathExists(Src));
}

TEST_F(ActionsTest, ReplaceOfAnotherFileIsNotRecorded) {
  std::string Src = File("n.txt", "n"), Dst = File("o.txt", "o");
  EXPECT_EQ(Perform({Action(TActionKind::Replace, Src, Dst)}), "");
  EXPECT_EQ(SelfUpgFiles.Get().DstFile, "");
  EXPECT_EQ(SelfUpgFiles.Get().SrcFile, "");
}

// ---------------------------------------------------------------------------
// EXECUTE and RUN

class StartTest : public ::testing::Test {
protected:
  TempDir Dir{"brelvik start "};

  // A copy of the marker program under Name in the test's directory.
  std::string Program(const std::string &Name) {
    CopyFileTo(BinDir() + "MarkerProgram.exe", Dir / Name);
    return Dir / Name;
  }
  // The program was started and did not hold the step up: it writes its
  // marker only after the go file that the test writes once the step returned.
  void ExpectStartedWithoutWaiting(const std::string &Exe) {
    EXPECT_FALSE(PathExists(Exe + ".ran"));
    WriteFileText(Exe + ".go", "");
    EXPECT_TRUE(PollUntil([&] { return PathExists(Exe + ".ran"); }));
  }
};

TEST_F(StartTest, ExecuteStartsTheFileAndGoesOn) {
  std::string Exe = Program("runme.exe");
  std::string Next = Dir / "next.txt";
  WriteFileText(Next, "x");
  EXPECT_EQ(Perform({Action(TActionKind::Execute, Exe, "ignored param"),
                     Action(TActionKind::Delete, Next)}),
            "");
  EXPECT_FALSE(PathExists(Next));
  ExpectStartedWithoutWaiting(Exe);
}

TEST_F(StartTest, RunStartsTheWholeValueAsOneFile) {
  // A name with a blank: the value is not split into a file and parameters.
  std::string Exe = Program("run me.exe");
  TScriptResult Script;
  Script.RunCmd = Exe;
  TScriptExecutor Executor(Script);
  EXPECT_EQ(FailureOf([&] { Executor.RunCommand(); }), "");
  ExpectStartedWithoutWaiting(Exe);
}
