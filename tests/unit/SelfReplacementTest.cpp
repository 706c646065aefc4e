// The self-replacement at exit: how the batch writes its paths, and whole
// runs of a stand-in program that records a replacement of its own file and
// exits, after which Wine's cmd runs the batch on real files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "SelfReplacement.h"
#include "platform/SysUtils.h"
#include "platform/Win32.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

using namespace windriver;
using failuretext::FailureOf;
using usertexts::CannotCreateFileText;

namespace {
const std::string NewProgramBytes("new program bytes\r\n\x1A\x00\xFF end", 25);
const char *const CmdExpandedDir = "app Windows_NT dir"; // what cmd makes of "app %OS% dir"
constexpr unsigned Ansi936 = 936;
constexpr unsigned Western1252 = 1252;
constexpr unsigned ConsoleUs437 = 437;

// The batch tries about once a second for about a minute: it ends within
// this bound also where each try costs more (emulated 32-bit code on a
// loaded machine took over two minutes for the sixty), and a batch that gave
// up much sooner did not pause.
constexpr int BatchBoundMs = 240000;
constexpr int BatchShortestWaitMs = 45000;
// Room left on the full small filesystem: enough for the batch, not for a
// copy of the new program.
constexpr size_t BatchRoom = 64 * 1024;
constexpr size_t NewProgramOnSmallFs = 512 * 1024;
constexpr size_t FillChunk = 64 * 1024;

std::string Quoted(const std::string &S) { return "\"" + S + "\""; }

std::vector<std::string> Sorted(std::vector<std::string> Names) {
  std::sort(Names.begin(), Names.end());
  return Names;
}

long long MsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               Start)
      .count();
}

// One installation: the program directory DirName under a root of its own,
// holding a copy of the stand-in program and the new file in "Upgrade dir";
// beside it, a directory named as cmd would expand "%OS%", with a program
// and a batch of its own that must stay untouched.
struct Installation {
  TempDir Root;
  std::string DirName, Dir, Program, NewFile, Batch, OldBytes;

  Installation(const std::string &Name, const std::string &ProgramName,
               const std::string &Base = "")
      : Root("brelvik-selfupg-", Base), DirName(Name), Dir(Root / (Name + "\\")),
        Program(Dir + ProgramName), NewFile(Dir + "Upgrade dir\\new build.exe"),
        Batch(Dir + "bvcopy.bat") {
    if (!CreateDirectoryA(Dir.c_str(), nullptr) ||
        !CreateDirectoryA((Dir + "Upgrade dir").c_str(), nullptr))
      throw std::runtime_error("cannot create " + Dir);
    CopyFileTo(BinDir() + "SelfUpgProgram.exe", Program);
    OldBytes = ReadFileText(Program);
    std::string Decoy = Root / CmdExpandedDir;
    CreateDirectoryA(Decoy.c_str(), nullptr);
    CopyFileTo(Program, Decoy + "\\" + ProgramName);
    WriteFileText(Decoy + "\\bvcopy.bat", "@echo decoy\r\n");
  }

  long Run(const std::string &Args) {
    Process P(Program, Args, Dir);
    return P.WaitExit();
  }
  bool BatchGone(int TimeoutMs = DefaultTimeoutMs) {
    return PollUntil([&] { return !PathExists(Batch); }, TimeoutMs);
  }
  // Nothing beside the program directory was touched.
  void ExpectNeighboursUntouched() {
    EXPECT_EQ(DirEntries(Root.Path()), Sorted({CmdExpandedDir, DirName}));
    std::string Decoy = Root / CmdExpandedDir + "\\";
    EXPECT_EQ(DirEntries(Decoy), Sorted({Program.substr(Dir.size()), "bvcopy.bat"}));
    EXPECT_EQ(ReadFileText(Decoy + Program.substr(Dir.size())), OldBytes);
    EXPECT_EQ(ReadFileText(Decoy + "bvcopy.bat"), "@echo decoy\r\n");
  }
};

// Writes a file of Size bytes; false when the disk cannot take them all.
bool WriteFileOfSize(const std::string &Name, size_t Size) {
  THandle File(CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File) return false;
  std::string Chunk(FillChunk, 'f');
  for (size_t Done = 0; Done < Size;) {
    DWORD Piece = DWORD(std::min(Size - Done, FillChunk)), Written = 0;
    if (!WriteFile(File.Get(), Chunk.data(), Piece, &Written, nullptr) || Written != Piece)
      return false;
    Done += Piece;
  }
  return FlushFileBuffers(File.Get()) != FALSE;
}
} // namespace

TEST(BatchQuotedPath, DoublesEveryPercentAndQuotesThePath) {
  struct {
    const char *Path, *Text;
  } const Cases[] = {
      {"C:\\app %OS% dir\\Brelvik.exe", "\"C:\\app %%OS%% dir\\Brelvik.exe\""},
      {"C:\\100%\\a%%b%", "\"C:\\100%%\\a%%%%b%%\""},
      {"C:\\a & b ^ c ! (x86)\\p.exe", "\"C:\\a & b ^ c ! (x86)\\p.exe\""},
      // 運 and 錦 end in the byte of a backslash: they pass unchanged.
      {"C:\\新版運錦\\運錦.exe", "\"C:\\新版運錦\\運錦.exe\""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(BatchQuotedPath(C.Path, Ansi936, Ansi936), C.Text);
  }
}

TEST(BatchQuotedPath, WritesThePathInTheConsolesCodePage) {
  // é is 0xE9 in the ANSI code page 1252 and 0x82 in the console's 437.
  EXPECT_EQ(BatchQuotedPath("C:\\caf\xE9 100%", Western1252, ConsoleUs437),
            "\"C:\\caf\x82 100%%\"");
  // The euro sign has no place in code page 437: no batch rather than a
  // wrong name, which cmd might even read as a wildcard.
  std::string Error = FailureOf([] { BatchQuotedPath("C:\\\x80.exe", Western1252, ConsoleUs437); });
  EXPECT_NE(Error.find("code page 437"), std::string::npos) << Error;
  EXPECT_NE(Error.find("bvcopy.bat"), std::string::npos) << Error;
}

TEST(BatchLaunchFor, StartsTheBatchFromADirectoryCmdTakesWithNoPathOnTheCommandLine) {
  // Wine has no network share, so a run (SelfUpgradeRun) covers only local
  // program directories; where the batch goes for a share is checked here.
  const std::string Temp = "C:\\users\\me\\Temp 100%\\";
  struct {
    const char *ProgramDir, *TempDir, *Expected;
  } const Cases[] = {
      {"\\\\server\\share\\app\\", Temp.c_str(), Temp.c_str()},
      {"\\\\server\\share\\app %OS% & (x86) ^ a!b!\\新版 運錦\\", Temp.c_str(), Temp.c_str()},
      {"C:\\app %OS% & (x86)\\", Temp.c_str(), "C:\\app %OS% & (x86)\\"},
      {"D:\\", Temp.c_str(), "D:\\"},
      // No directory for temporary files: the program's own, as before.
      {"\\\\server\\share\\app\\", "", "\\\\server\\share\\app\\"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.ProgramDir);
    TBatchLaunch Launch = BatchLaunchFor(C.ProgramDir, C.TempDir);
    EXPECT_EQ(Launch.WorkingDir, C.Expected);
    EXPECT_EQ(Launch.BatchFile, std::string(C.Expected) + "bvcopy.bat");
    // cmd without AutoRun, "!" plain, and the batch by its bare name from
    // the directory it starts in: nothing of a path for cmd to expand.
    EXPECT_EQ(Launch.CommandLine, "cmd.exe /d /v:off /c .\\bvcopy.bat");
  }
}

TEST(WriteSelfUpgBatch, RaisesTheFileCreationErrorWithTheFullPath) {
  TempDir Dir;
  std::string Blocked = Dir / "bvcopy.bat";
  ASSERT_TRUE(CreateDirectoryA(Blocked.c_str(), nullptr));
  std::string Error =
      FailureOf([&] { WriteSelfUpgBatch(Blocked, Dir / "new.exe", Dir / "Brelvik.exe"); });
  EXPECT_EQ(Error.find(CannotCreateFileText(Blocked)), 0u) << Error;
}

TEST(SelfUpgradeRun, ReplacesTheProgramFromInstallPathsThatCmdWouldExpand) {
  struct {
    const char *Dir, *Program;
  } const Cases[] = {
      {"app %OS% dir", "Brelvik Copy.exe"},
      {"100% dir", "Brelvik 100%.exe"},
      {"a & b", "a&b.exe"},
      {"a ^ b", "a^b.exe"},
      {"a ! b", "a!b!.exe"},
      {"Program Files (x86)", "p(1).exe"},
      {"新版 運錦", "運錦.exe"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Dir);
    Installation I(C.Dir, C.Program);
    WriteFileText(I.NewFile, NewProgramBytes);
    WriteFileText(I.Batch, "an old batch, overwritten");
    EXPECT_EQ(I.Run(Quoted(I.NewFile)), 0);
    EXPECT_TRUE(PollUntil([&] {
      return !PathExists(I.Batch) && !PathExists(I.NewFile) &&
             ReadFileText(I.Program) == NewProgramBytes;
    })) << "program "
        << (ReadFileText(I.Program) == I.OldBytes ? "old" : "changed") << ", new file "
        << PathExists(I.NewFile) << ", batch " << PathExists(I.Batch);
    EXPECT_FALSE(PathExists(I.Program + ".new"));
    EXPECT_EQ(DirEntries(I.Dir), Sorted({C.Program, "Upgrade dir"}));
    I.ExpectNeighboursUntouched();
  }
}

TEST(SelfUpgradeRun, ANewFileNamedAsTheBatchsCopyIsPutInPlace) {
  Installation I("app", "Brelvik.exe");
  std::string NewBeside = I.Program + ".NEW";
  WriteFileText(NewBeside, NewProgramBytes);
  EXPECT_EQ(I.Run(Quoted(NewBeside)), 0);
  EXPECT_TRUE(PollUntil([&] {
    return !PathExists(I.Batch) && !PathExists(NewBeside) &&
           ReadFileText(I.Program) == NewProgramBytes;
  })) << "batch "
      << PathExists(I.Batch) << ", new file " << PathExists(NewBeside);
  EXPECT_EQ(DirEntries(I.Dir), Sorted({"Brelvik.exe", "Upgrade dir"}));
}

TEST(SelfUpgradeRun, NothingRecordedWritesNoBatch) {
  Installation I("app", "Brelvik.exe");
  EXPECT_EQ(I.Run(""), 0);
  EXPECT_FALSE(PathExists(I.Batch));
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
}

TEST(SelfUpgradeRun, AMissingNewFileWritesNoBatchAndKeepsTheProgram) {
  Installation I("app", "Brelvik.exe");
  EXPECT_EQ(I.Run(Quoted(I.NewFile)), 0);
  EXPECT_FALSE(PathExists(I.Batch));
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
}

TEST(SelfUpgradeRun, AProgramReplacedByItselfWritesNoBatchAndKeepsItsFile) {
  Installation I("app", "Brelvik.exe");
  EXPECT_EQ(I.Run(Quoted(I.Program)), 0);
  EXPECT_FALSE(PathExists(I.Batch));
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
}

TEST(SelfUpgradeRun, ABatchThatCannotBeWrittenIsShownAndTheEndGoesOn) {
  Installation I("app", "Brelvik.exe");
  WriteFileText(I.NewFile, "new");
  ASSERT_TRUE(CreateDirectoryA(I.Batch.c_str(), nullptr)); // the place is taken
  Process P(I.Program, Quoted(I.NewFile), I.Dir);
  HWND Box = WaitForWindow(P.Id(), "#32770");
  ASSERT_NE(Box, nullptr) << "no exception box";
  EXPECT_EQ(TextOf(Box), "Brelvik - Test Caller");
  std::vector<std::string> Texts = ChildTexts(Box, "Static");
  EXPECT_TRUE(std::any_of(Texts.begin(), Texts.end(), [&](const std::string &T) {
    return T.find(CannotCreateFileText(I.Batch)) == 0;
  }));
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(P.WaitExit(), 0);
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
  EXPECT_EQ(ReadFileText(I.NewFile), "new");
}

TEST(SelfUpgradeRun, AReplacementRecordedByTheWorkerAfterTheWindowClosedIsCarriedOut) {
  Installation I("app", "Brelvik.exe");
  WriteFileText(I.NewFile, NewProgramBytes);
  EXPECT_EQ(I.Run("--after-close " + Quoted(I.NewFile)), 0);
  EXPECT_TRUE(PollUntil([&] {
    return !PathExists(I.Batch) && !PathExists(I.NewFile) &&
           ReadFileText(I.Program) == NewProgramBytes;
  })) << "batch "
      << PathExists(I.Batch) << ", new file " << PathExists(I.NewFile);
}

TEST(SelfUpgradeRun, AProgramFileHeldByAnotherProcessStaysAndTheBatchEndsInItsTime) {
  Installation I("app", "Brelvik.exe");
  WriteFileText(I.NewFile, NewProgramBytes);
  // Readable by all, but neither deletable nor replaceable while held.
  THandle Held(CreateFileA(I.Program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(Held);
  EXPECT_EQ(I.Run(Quoted(I.NewFile)), 0);
  auto Exited = std::chrono::steady_clock::now();
  ASSERT_TRUE(PathExists(I.Batch));
  EXPECT_TRUE(I.BatchGone(BatchBoundMs))
      << "the batch still runs after " << MsSince(Exited) << " ms";
  EXPECT_GE(MsSince(Exited), BatchShortestWaitMs) << "the batch did not pause between its tries";
  Held.Reset();
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
  EXPECT_EQ(ReadFileText(I.NewFile), NewProgramBytes);
  EXPECT_EQ(DirEntries(I.Dir), Sorted({"Brelvik.exe", "Upgrade dir"}));
}

TEST(SelfUpgradeRun, ACopyThatFailsOnAFullDiskLeavesTheOldProgramWhole) {
  const std::string SmallFs = WinePath(BRELVIK_SMALL_FS) + "\\";
  ULARGE_INTEGER Total{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(SmallFs.c_str(), nullptr, &Total, nullptr) &&
              Total.QuadPart < BRELVIK_SMALL_FS_BYTES * 2)
      << SmallFs << " is not the small filesystem that the small_fs fixture mounts (as root)";
  Installation I("app", "Brelvik.exe", SmallFs);
  ASSERT_TRUE(WriteFileOfSize(I.NewFile, NewProgramOnSmallFs));
  const std::string NewBytes = ReadFileText(I.NewFile);
  // Fill the disk, keeping room for the batch only.
  std::string Room = I.Dir + "room", Filler = I.Dir + "filler";
  ASSERT_TRUE(WriteFileOfSize(Room, BatchRoom));
  ASSERT_FALSE(WriteFileOfSize(Filler, size_t(Total.QuadPart)));
  ASSERT_TRUE(DeleteFileA(Room.c_str()));
  // The batch was written: a failure to write it would hold the end in its
  // message box.
  EXPECT_EQ(I.Run(Quoted(I.NewFile)), 0);
  EXPECT_TRUE(I.BatchGone()) << "the batch still runs";
  EXPECT_EQ(DirEntries(I.Dir), Sorted({"Brelvik.exe", "Upgrade dir", "filler"}));
  EXPECT_EQ(ReadFileText(I.Program), I.OldBytes);
  EXPECT_EQ(ReadFileText(I.NewFile), NewBytes);

  // With room on the disk the same installation is replaced.
  ASSERT_TRUE(DeleteFileA(Filler.c_str()));
  EXPECT_EQ(I.Run(Quoted(I.NewFile)), 0);
  EXPECT_TRUE(PollUntil([&] {
    return !PathExists(I.Batch) && !PathExists(I.NewFile) && ReadFileText(I.Program) == NewBytes;
  }));
}
