// Whole upgrades: Brelvik.exe started as a caller would start it, against
// the test HTTP server, with a helper caller window; the test reads the
// window's controls, presses its buttons and checks the files on disk.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/RemoteListView.h"
#include "support/Repeat.h"
#include "support/UpgradeSetting.h"

using namespace usertexts;
using namespace windriver;
using testhttp::TRoute;
using updatescript::TScriptText;

namespace {
using testhttp::Pattern;

// A script for caller version 1.0, to be filled further.
TScriptText ForCaller10() { return TScriptText().Version("2.0", "1.0"); }

// The upgrade setting, with room for a second start of Brelvik.
class UpgradeTest : public UpgradeSetting {
protected:
  void TearDown() override {
    Brelvik.reset();
    Second.reset();
    Caller.reset();
  }

  // Fetches a.txt and b.txt into new\, replaces app\a.txt, adds app\b.txt.
  std::string Script(const std::string &Version, const std::string &Support,
                     const std::string &Run = "") {
    return TScriptText()
        .Version(Version, Support)
        .Download(Server.Url("/files/a.txt"), "$(APP)new\\a.txt")
        .Download(Server.Url("/files/b.txt"), "$(APP)new\\b.txt")
        .Replace("$(APP)new\\a.txt", "$(APP)app\\a.txt")
        .Add("$(APP)new\\b.txt", "$(APP)app\\b.txt")
        .Run(Run)
        .Text();
  }

  HWND List() const { return FindWindowExA(Main, nullptr, "SysListView32", nullptr); }
  std::string ScriptFile() const { return Dir / "Upgrade\\Script.bvs"; }

  std::unique_ptr<Process> Second;
};
} // namespace

TEST_F(UpgradeTest, FullUpgrade) {
  const std::string BigA(300000, 'a');
  CopyFileTo(BinDir() + "MarkerProgram.exe", Dir / "Marker.exe");
  WriteFileText(Dir / "Marker.exe.go", "");
  CreateDirectoryA((Dir / "app").c_str(), nullptr);
  WriteFileText(Dir / "app\\a.txt", "old a");
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "0.9, 1.0", "$(APP)Marker.exe")));
  Server.Route("/files/a.txt", TRoute::Ok(BigA));
  Server.Route("/files/b.txt", TRoute::Ok("new b"));
  Start(Server.Url("/script.ini"));

  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  EXPECT_EQ(TextOf(Main), "Brelvik - Test App");
  EXPECT_EQ(ShownLabel(), PromptText("Test App"));
  EXPECT_EQ(TextOf(Ok()), OkText);
  EXPECT_EQ(TextOf(Cancel()), CancelText);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(ListViewRows(List()), (Rows{{"a.txt", WaitingText}, {"b.txt", WaitingText}}));
  EXPECT_TRUE(PathExists(ScriptFile()));

  // Enter, delivered to the focused OK button: the default button gives consent.
  PostMessageA(Ok(), WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(OnResultPage(DoneText));
  EXPECT_EQ(TextOf(Cancel()), CloseText);
  EXPECT_FALSE(IsWindowVisible(Ok()));
  EXPECT_EQ(ListViewRows(List()), (Rows{{"a.txt", FinishedText}, {"b.txt", FinishedText}}));
  EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), BigA);
  EXPECT_EQ(ReadFileText(Dir / "app\\b.txt"), "new b");
  EXPECT_EQ(Caller->WaitExit(), 0);
  EXPECT_TRUE(PollUntil([&] { return PathExists(Dir / "Marker.exe.ran"); }));
  EXPECT_FALSE(PathExists(ScriptFile()));
  HWND Bar = FindWindowExA(Main, nullptr, "msctls_progress32", nullptr);
  EXPECT_EQ(SendMessageA(Bar, PBM_GETPOS, 0, 0), SendMessageA(Bar, PBM_GETRANGE, FALSE, 0));

  PostMessageA(Cancel(), BM_CLICK, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}

TEST_F(UpgradeTest, TheBarReachesTheEndOfAFileThatArrivesInManyPieces) {
  // The pieces' reports come moments apart, faster than the window takes
  // them: the last one, held back by that limit, must still reach the bar.
  constexpr int64_t Length = 4000000;
  const std::string Big = testhttp::Pattern(size_t(Length));
  Server.Route(
      "/script.ini",
      TRoute::Ok(ForCaller10().Download(Server.Url("/big.bin"), "$(APP)new\\big.bin").Text()));
  Server.Route("/big.bin", TRoute::Ok(Big));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  ASSERT_TRUE(OnResultPage(DoneText)) << ShownLabel();
  EXPECT_TRUE(ReadFileText(Dir / "new\\big.bin") == Big);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(ListViewRows(List()), (Rows{{"big.bin", FinishedText}}));
  HWND Bar = FindWindowExA(Main, nullptr, "msctls_progress32", nullptr);
  EXPECT_EQ(SendMessageA(Bar, PBM_GETRANGE, FALSE, 0), Length);
  EXPECT_EQ(SendMessageA(Bar, PBM_GETPOS, 0, 0), Length);
  PostMessageA(Cancel(), BM_CLICK, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}

TEST_F(UpgradeTest, ScriptUnreachableShowsTheOneTextWithTheCauseAndCreatesNothing) {
  Server.Route("/moved", TRoute::Status(302, "Found").WithHeader("Location", "/script.ini"));
  // A body without end: held in memory, it is cut off at 16 MiB.
  Server.Route("/endless",
               TRoute::Raw("HTTP/1.1 200 OK\r\n\r\n").ThenRepeat(std::string(1 << 16, '[')));
  const struct {
    std::string URL, Cause;
  } Cases[] = {
      {Server.Url("/missing.ini"), "HTTP/1.1 404 Not Found"},
      {Server.Url("/moved"), "HTTP/1.1 302 Found: redirect to \"/script.ini\" not followed"},
      {"http://127.0.0.1:1/script.ini", "Connection refused: 127.0.0.1:1"},
      {"https://127.0.0.1/script.ini", "Connection refused: 127.0.0.1:443"},
      {Server.Url("/endless"), "The script is too large"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.URL);
    Start(C.URL);
    // The one text first, the failure's own text on the line below.
    ASSERT_TRUE(OnResultPage(std::string(ScriptFailedText) + "\r\n" + C.Cause)) << ShownLabel();
    EXPECT_EQ(TextOf(Cancel()), CloseText);
    EXPECT_FALSE(PathExists(Dir / "Upgrade"));
    PostMessageA(Cancel(), WM_KEYDOWN, VK_ESCAPE, 0); // Esc closes on every page
    EXPECT_EQ(Brelvik->WaitExit(), 0);
  }
  EXPECT_EQ(Caller->WaitExit(0), -1); // the caller was left alone
}

TEST_F(UpgradeTest, VersionTooHighGoesFromThePrepareToTheResultPage) {
  Server.Route("/script.ini", TRoute::Ok(Script("1.0", "1.0")));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(OnResultPage(UpToDateText));
  EXPECT_FALSE(IsWindowVisible(Ok()));
  EXPECT_EQ(ListViewRows(List()).size(), 2u); // filled, never seen
  EXPECT_TRUE(PathExists(ScriptFile()));
  EXPECT_EQ(Server.RequestsFor("/files/a.txt").size(), 0u);
  EXPECT_EQ(Caller->WaitExit(0), -1);
  PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}

TEST_F(UpgradeTest, ClosingOnTheConsentPageDownloadsNothingAndDeletesTheScript) {
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0")));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  ASSERT_TRUE(PathExists(ScriptFile()));
  PostMessageA(Cancel(), BM_CLICK, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
  EXPECT_FALSE(PathExists(ScriptFile()));
  EXPECT_FALSE(PathExists(Dir / "new"));
  EXPECT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Caller->WaitExit(0), -1);
}

TEST_F(UpgradeTest, SecondStartBringsTheFirstWindowForward) {
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0")));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  EXPECT_EQ(GetPropA(Main, "Brelvik"), HANDLE(Main));
  ShowWindow(Main, SW_MINIMIZE);
  ASSERT_TRUE(PollUntil([&] { return IsIconic(Main) != 0; }));

  Second = std::make_unique<Process>(Dir / "Brelvik.exe",
                                     Server.Url("/script.ini") + " 1.0 Other 0 0 0");
  EXPECT_EQ(Second->WaitExit(), 0);
  EXPECT_TRUE(PollUntil([&] { return !IsIconic(Main) && IsWindowVisible(Main); }));
  EXPECT_EQ(Server.Requests().size(), 1u); // the second start fetched nothing
  PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}

namespace {
constexpr int ActionPairs = 600;           // a DELETE and an EXECUTE each
constexpr int CloseDuringActionsRuns = 12; // closes spread over the actions
constexpr int ExitBoundMs = 10000;
} // namespace

TEST_F(UpgradeTest, ADeepTargetPathEndsTheRunWithATextNamingIt) {
  // 20,000 levels of "a\" (40 kB), made by macros: 5, 50, 1,000, 20,000.
  Server.Route("/script.ini",
               TRoute::Ok(ForCaller10()
                              .Macro("D1", "a\\a\\a\\a\\a\\")
                              .Macro("D2", Repeat("$(D1)", 10))
                              .Macro("D3", Repeat("$(D2)", 20))
                              .Macro("D4", Repeat("$(D3)", 20))
                              .Download(Server.Url("/files/a.txt"), "$(APP)$(D4)a.txt")
                              .Text()));
  Server.Route("/files/a.txt", TRoute::Ok("a"));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);

  const std::string Target = Dir.Path() + Repeat("a\\", 20000) + "a.txt";
  const std::string Expected = PathTooLongText(Target, Target.size(), 259);
  const std::string Opening = Expected.substr(0, 60);
  ASSERT_TRUE(PollUntil([&] { return ShownLabel().compare(0, Opening.size(), Opening) == 0; }))
      << ShownLabel().substr(0, 200);
  std::string Shown = ShownLabel(); // as much as a window text reader takes
  EXPECT_GT(Shown.size(), Opening.size());
  EXPECT_EQ(Shown, Expected.substr(0, Shown.size()));
  EXPECT_FALSE(PathExists(Dir / "a"));
  EXPECT_TRUE(Server.RequestsFor("/files/a.txt").empty());
  PostMessageA(Cancel(), BM_CLICK, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(), 0);
}

TEST_F(UpgradeTest, ClosingDuringThePauseBetweenAttemptsEndsTheAttemptsAndTheProgram) {
  constexpr int64_t BreakAt = 1000;
  Server.Route(
      "/script.ini",
      TRoute::Ok(ForCaller10().Download(Server.Url("/files/a.txt"), "$(APP)new\\a.txt").Text()));
  Server.Route("/files/a.txt", TRoute::Ok(testhttp::Pattern(300000)).CutAfter(BreakAt, -1));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  // The bar shows what the first attempt brought before it broke off; the
  // worker then waits a second before it tries again.
  HWND Bar = FindWindowExA(Main, nullptr, "msctls_progress32", nullptr);
  ASSERT_TRUE(PollUntil([&] { return SendMessageA(Bar, PBM_GETPOS, 0, 0) == BreakAt; }));
  PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(ExitBoundMs), 0);
  EXPECT_EQ(Server.RequestsFor("/files/a.txt").size(), 1u);
}

TEST_F(UpgradeTest, ClosingWhileTheActionsRunNeverCrashes) {
  TScriptText Script = ForCaller10();
  for (int I = 0; I < ActionPairs; ++I) {
    std::string N = std::to_string(I);
    Script.Delete("$(APP)del\\" + N + ".txt").Execute("$(APP)missing\\" + N + ".exe");
  }
  Server.Route("/script.ini", TRoute::Ok(Script.Run("$(APP)missing\\run.exe").Text()));
  CreateDirectoryA((Dir / "del").c_str(), nullptr);
  for (int Run = 0; Run < CloseDuringActionsRuns; ++Run) {
    // Each run closes once a later file of the actions is gone.
    const int CloseAfter = Run * ActionPairs / CloseDuringActionsRuns;
    SCOPED_TRACE("close after DELETE " + std::to_string(CloseAfter));
    for (int I = 0; I < ActionPairs; ++I)
      WriteFileText(Dir / ("del\\" + std::to_string(I) + ".txt"), "");
    // The caller closes in the first run; later runs find its window gone.
    Start(Server.Url("/script.ini"));
    ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
    PostMessageA(Ok(), BM_CLICK, 0, 0);
    const std::string Marker = Dir / ("del\\" + std::to_string(CloseAfter) + ".txt");
    ASSERT_TRUE(PollUntil([&] { return !PathExists(Marker); }));
    PostMessageA(Main, WM_CLOSE, 0, 0);
    EXPECT_EQ(Brelvik->WaitExit(ExitBoundMs), 0);
  }
}

TEST_F(UpgradeTest, ClosingTheWindowWhileTheCallerClosesLeavesTheCallerAlone) {
  // The caller works in its close handler, answering nothing, longer than the
  // end of the program gives its worker; then it stays open.
  constexpr int CallerBusyMs = 4000;
  Caller = std::make_unique<Process>(BinDir() + "CallerWindow.exe",
                                     "busy-ignore " + std::to_string(CallerCloseMsg) + " " +
                                         std::to_string(CallerBusyMs));
  CallerWnd = WaitForWindow(Caller->Id(), "TestCaller");
  ASSERT_NE(CallerWnd, nullptr);
  WriteFileText(Dir / "kept.txt", "kept");
  Server.Route("/script.ini", TRoute::Ok(ForCaller10().Delete("$(APP)kept.txt").Text()));
  Start(Server.Url("/script.ini"));
  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  auto Answers = [](HWND Wnd, UINT TimeoutMs) {
    DWORD_PTR Ignored = 0;
    return SendMessageTimeoutA(Wnd, WM_NULL, 0, 0, SMTO_NORMAL, TimeoutMs, &Ignored) != 0;
  };
  constexpr UINT ProbeMs = 200;
  ASSERT_TRUE(PollUntil([&] { return !Answers(CallerWnd, ProbeMs); })); // its handler runs
  // Only the worker waits for the caller: the window answers, and closes.
  EXPECT_TRUE(Answers(Main, DefaultTimeoutMs));
  PostMessageA(Main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Brelvik->WaitExit(ExitBoundMs), 0);
  // The caller's handler returns; nothing more is done to it or its files.
  EXPECT_TRUE(PollUntil([&] { return Answers(CallerWnd, ProbeMs); }));
  EXPECT_EQ(WaitForSingleObject(Caller->Handle(), 0), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(PathExists(Dir / "kept.txt"));
}

// ---- Files that change, fail or find no room on the way ----

namespace {
constexpr size_t FileLength = 300000;
constexpr int64_t Half = int64_t(FileLength) / 2;
const std::string V1 = Pattern(FileLength, 1);
const std::string V2 = Pattern(FileLength, 2);
} // namespace

class TransferTest : public UpgradeTest {
protected:
  void SetUp() override {
    UpgradeTest::SetUp();
    CopyFileTo(BinDir() + "MarkerProgram.exe", Dir / "Marker.exe");
    WriteFileText(Dir / "Marker.exe.go", "");
    CreateDirectoryA((Dir / "app").c_str(), nullptr);
    WriteFileText(Dir / "app\\a.txt", "old a");
  }

  void StartConsented() {
    Start(Server.Url("/script.ini"));
    ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
    PostMessageA(Ok(), BM_CLICK, 0, 0);
  }

  // The run failed with Text: no action done, the caller left alone, nothing started.
  void ExpectFailedRun(const std::string &Text) {
    ASSERT_TRUE(OnResultPage(Text)) << ShownLabel();
    EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), "old a");
    EXPECT_FALSE(PathExists(Dir / "app\\b.txt"));
    EXPECT_EQ(Caller->WaitExit(0), -1);
    EXPECT_FALSE(PathExists(Dir / "Marker.exe.ran"));
  }
};

TEST_F(TransferTest, AFileRepublishedOnTheWayEndsAsTheNewFileWhole) {
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0", "$(APP)Marker.exe")));
  Server.Route("/files/a.txt", TRoute::Ok(V1).WithETag("\"1\"").CutAfter(Half).Then(
                                   TRoute::Ok(V2).WithETag("\"2\"")));
  Server.Route("/files/b.txt", TRoute::Ok("new b"));
  StartConsented();
  ASSERT_TRUE(OnResultPage(DoneText)) << ShownLabel();
  EXPECT_TRUE(ReadFileText(Dir / "app\\a.txt") == V2);
  std::vector<testhttp::TRequest> A = Server.RequestsFor("/files/a.txt");
  ASSERT_EQ(A.size(), 2u);
  EXPECT_EQ(A[1].Header("If-Range"), "\"1\"");
  EXPECT_EQ(Caller->WaitExit(), 0);
  // RUN started the marker program: it has ended before the test's directory
  // goes (else it would wait for its go file, gone with the directory, for
  // half a minute, and hold the test's output open as long).
  EXPECT_TRUE(PollUntil([&] { return PathExists(Dir / "Marker.exe.ran"); }));
}

TEST_F(TransferTest, AFileRepublishedOnAServerThatIgnoresIfRangeIsFetchedAnewAndInstalledWhole) {
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0", "$(APP)Marker.exe")));
  Server.Route("/files/a.txt", TRoute::Ok(V1).WithETag("\"1\"").CutAfter(Half).Then(
                                   TRoute::Ok(V2).WithETag("\"2\"").IgnoreIfRange()));
  Server.Route("/files/b.txt", TRoute::Ok("new b"));
  StartConsented();
  ASSERT_TRUE(OnResultPage(DoneText)) << ShownLabel();
  EXPECT_TRUE(ReadFileText(Dir / "app\\a.txt") == V2);
  // The part of the new version is refused, and the whole file asked for.
  std::vector<testhttp::TRequest> A = Server.RequestsFor("/files/a.txt");
  ASSERT_EQ(A.size(), 3u);
  EXPECT_EQ(A[1].Header("Range"), "bytes=" + std::to_string(Half) + "-");
  EXPECT_FALSE(A[2].HasHeader("Range"));
  EXPECT_EQ(Caller->WaitExit(), 0);
  EXPECT_TRUE(PollUntil([&] { return PathExists(Dir / "Marker.exe.ran"); }));
}

TEST_F(TransferTest, AServerErrorOnEveryResumeFailsTheRunWithItsTextAfterTheLastAttempt) {
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0", "$(APP)Marker.exe")));
  Server.Route("/files/a.txt", TRoute::Ok(V1).WithETag("\"1\"").CutAfter(Half).Then(
                                   TRoute::Status(404, "Not Found")));
  Server.Route("/files/b.txt", TRoute::Ok("new b"));
  StartConsented();
  ExpectFailedRun("HTTP/1.1 404 Not Found");
  EXPECT_EQ(Server.RequestsFor("/files/a.txt").size(), 5u); // the limit of attempts
  EXPECT_FALSE(PathExists(Dir / "new\\a.txt"));
  EXPECT_TRUE(Server.RequestsFor("/files/b.txt").empty());
}

TEST_F(TransferTest, AFileThatStoodAtTheTargetIsIntactAfterAFailedDownload) {
  CreateDirectoryA((Dir / "new").c_str(), nullptr);
  WriteFileText(Dir / "new\\b.txt", "b from before");
  Server.Route("/script.ini", TRoute::Ok(Script("2.0", "1.0", "$(APP)Marker.exe")));
  Server.Route("/files/a.txt", TRoute::Ok("new a"));
  Server.Route("/files/b.txt",
               TRoute::Ok(V1).WithFraming(testhttp::TFraming::Chunked).CutAfter(Half));
  StartConsented();
  ExpectFailedRun("Connection closed before the last chunk of the answer's body (150000 bytes "
                  "received)");
  EXPECT_EQ(ReadFileText(Dir / "new\\b.txt"), "b from before");
  EXPECT_EQ(ReadFileText(Dir / "new\\a.txt"), "new a");
}

TEST_F(TransferTest, AFullDiskNamesTheFileAndIsNotTriedAgain) {
  const std::string Disk = WinePath(BRELVIK_SMALL_DISK) + "\\";
  const std::string Target = Disk + "big.bin";
  const std::string Big = Pattern(3 << 20, 3); // three times the disk
  Server.Route("/script.ini", TRoute::Ok(ForCaller10()
                                             .Download(Server.Url("/big.bin"), Target)
                                             .Replace(Target, "$(APP)app\\a.txt")
                                             .Run("$(APP)Marker.exe")
                                             .Text()));
  Server.Route("/big.bin", TRoute::Ok(Big));
  StartConsented();
  const std::string Prefix = CannotWriteFileText(Target);
  ASSERT_TRUE(PollUntil([&] { return ShownLabel().rfind(Prefix, 0) == 0; })) << ShownLabel();
  EXPECT_GT(ShownLabel().size(), Prefix.size()); // the system's reason follows
  ExpectFailedRun(ShownLabel());
  EXPECT_EQ(Server.RequestsFor("/big.bin").size(), 1u);
  EXPECT_FALSE(PathExists(Target));
  WIN32_FIND_DATAA Found;
  HANDLE Find = FindFirstFileA((Disk + "*.part").c_str(), &Found);
  EXPECT_EQ(Find, INVALID_HANDLE_VALUE) << Found.cFileName; // the disk is free again
  if (Find != INVALID_HANDLE_VALUE) FindClose(Find);
}
