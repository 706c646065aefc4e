// Closing the window while a file is fetched, and a process ended from
// outside on the way: Brelvik.exe started as a caller would start it against
// the test HTTP server, with a helper caller window; the test checks what
// stays on disk and how soon the program ends.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/UpgradeSetting.h"

using namespace usertexts;
using namespace windriver;
using testhttp::TRoute;
using updatescript::TScriptText;

namespace {
using Clock = std::chrono::steady_clock;

// A large file sent slowly: it would take about 20 s whole.
constexpr size_t BigLength = 16 << 20;
constexpr size_t SlowPiece = 16 << 10;
constexpr int SlowPauseMs = 20;
// From the close to the end of the process. The transfer stops within one
// piece; Wine without a window manager then waits 2 s for the window's
// unmapping (in any program), longer on a loaded machine. A transfer that
// went on to its end would take about 20 s, one stalled 30 s.
constexpr long CloseToExitBoundMs = 8000;
constexpr int CloseRuns = 3;
const std::string Big = testhttp::Pattern(BigLength, 5);

long MsSince(Clock::time_point Start) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count());
}

class DownloadStopTest : public UpgradeSetting {
protected:
  void SetUp() override {
    UpgradeSetting::SetUp();
    CopyFileTo(BinDir() + "MarkerProgram.exe", Dir / "Marker.exe");
    WriteFileText(Dir / "Marker.exe.go", "");
    CreateDirectoryA((Dir / "app").c_str(), nullptr);
    WriteFileText(Dir / "app\\a.txt", "old a");
    Server.Route("/big.bin", TRoute::Ok(Big).Paced(SlowPiece, SlowPauseMs));
    Server.Route("/b.txt", TRoute::Ok("new b"));
  }

  // Fetches big.bin and b.txt into new\, replaces app\a.txt with b.txt, runs
  // the marker program.
  std::string Script(const std::string &Run) {
    return TScriptText()
        .Version("2.0", "1.0")
        .Download(Server.Url("/big.bin"), "$(APP)new\\big.bin")
        .Download(Server.Url("/b.txt"), "$(APP)new\\b.txt")
        .Replace("$(APP)new\\b.txt", "$(APP)app\\a.txt")
        .Run(Run)
        .Text();
  }

  // Starts a run, gives consent and waits until the big file is on its way.
  void StartTransfer() {
    Start(Server.Url("/script.ini"));
    ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
    PostMessageA(Ok(), BM_CLICK, 0, 0);
    HWND Bar = FindWindowExA(Main, nullptr, "msctls_progress32", nullptr);
    ASSERT_TRUE(PollUntil([&] {
      return SendMessageA(Bar, PBM_GETPOS, 0, 0) > 0 && !DirEntries(Dir / "new\\").empty();
    }));
  }

  std::string ScriptFile() const { return Dir / "Upgrade\\Script.bvs"; }
};
} // namespace

TEST_F(DownloadStopTest, ClosingTheWindowMidTransferEndsTheProgramAndLeavesNothing) {
  Server.Route("/script.ini", TRoute::Ok(Script("$(APP)Marker.exe")));
  for (int Run = 1; Run <= CloseRuns; ++Run) {
    SCOPED_TRACE("close " + std::to_string(Run));
    StartTransfer();
    const Clock::time_point Closed = Clock::now();
    PostMessageA(Main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return !IsWindowVisible(Main); }));
    const long HiddenMs = MsSince(Closed);
    EXPECT_EQ(Brelvik->WaitExit(), 0);
    const long ExitedMs = MsSince(Closed);
    std::printf("close %d: window hidden after %ld ms, process ended after %ld ms\n", Run, HiddenMs,
                ExitedMs);
    RecordProperty("CloseToExitMs" + std::to_string(Run), int(ExitedMs));
    EXPECT_LT(ExitedMs, CloseToExitBoundMs);

    EXPECT_EQ(DirEntries(Dir / "new\\"),
              std::vector<std::string>{});                         // no temporary file, no target
    EXPECT_EQ(Server.RequestsFor("/big.bin").size(), size_t(Run)); // one request each run
    EXPECT_TRUE(Server.RequestsFor("/b.txt").empty());             // no further file
    EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), "old a");          // no action
    EXPECT_FALSE(PathExists(Dir / "Marker.exe.ran"));              // no RUN
    EXPECT_TRUE(PathExists(ScriptFile()));                         // the script stays
    EXPECT_EQ(Caller->WaitExit(0), -1);                            // the caller untouched
  }
}

TEST_F(DownloadStopTest, ARunAfterTheProcessWasEndedFromOutsideLeavesExactlyTheFiles) {
  Server.Route("/script.ini", TRoute::Ok(Script("")));
  StartTransfer();
  ASSERT_TRUE(TerminateProcess(Brelvik->Handle(), 1));
  ASSERT_EQ(Brelvik->WaitExit(), 1);
  // What the ended process left: its temporary file alone.
  std::vector<std::string> Left = DirEntries(Dir / "new\\");
  ASSERT_EQ(Left.size(), 1u);
  EXPECT_EQ(Left[0].substr(Left[0].size() - 5), ".part");

  Server.Route("/big.bin", TRoute::Ok(Big));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  ASSERT_TRUE(OnResultPage(DoneText)) << ShownLabel();
  EXPECT_EQ(Caller->WaitExit(), 0);

  using Names = std::vector<std::string>;
  EXPECT_EQ(DirEntries(Dir.Path()),
            (Names{"Brelvik.exe", "Marker.exe", "Marker.exe.go", "Upgrade", "app", "new"}));
  EXPECT_EQ(DirEntries(Dir / "new\\"), (Names{"big.bin"}));
  EXPECT_EQ(DirEntries(Dir / "app\\"), (Names{"a.txt"}));
  EXPECT_EQ(DirEntries(Dir / "Upgrade\\"), Names{});
  EXPECT_TRUE(ReadFileText(Dir / "new\\big.bin") == Big);
  EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), "new b");
  PostMessageA(Cancel(), BM_CLICK, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}
