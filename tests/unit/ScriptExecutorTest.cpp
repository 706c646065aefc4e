// The version gate, and the run-all step on scripts without downloads: the
// gate, the close request against a real caller, the actions and RUN, and
// where a failure ends it.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "CloseCaller.h"
#include "CommandLine.h"
#include "ScriptExecutor.h"
#include "platform/SysUtils.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

using namespace usertexts;
using namespace windriver;
using failuretext::FailureOf;

namespace {
constexpr UINT CallerCloseMsg = WM_USER + 78;

// Whether a process runs from a file of this name (without its directory).
bool ProcessRunning(const std::string &ExeName) {
  HANDLE Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (Snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 Entry{};
  Entry.dwSize = sizeof(Entry);
  bool Found = false;
  for (BOOL More = Process32First(Snapshot, &Entry); More && !Found;
       More = Process32Next(Snapshot, &Entry))
    Found = _stricmp(Entry.szExeFile, ExeName.c_str()) == 0;
  CloseHandle(Snapshot);
  return Found;
}

class ExecuteTest : public ::testing::Test {
protected:
  TempDir Dir{"brelvik execute "};
  std::unique_ptr<Process> Caller;
  HWND CallerWnd = nullptr;
  TScriptResult Script;
  // The RUN program, under a name of this test's own.
  std::string RunName = "run-" + std::to_string(GetCurrentProcessId()) + ".exe";
  std::string RunExe = Dir / RunName;

  void SetUp() override {
    StartCaller("close");
    ASSERT_NE(CallerWnd, nullptr);
    CmdParams.Version = "1.0";
    Script.Version = "2.0";
    Script.Supports = {"1.0"};
    CopyFileTo(BinDir() + "MarkerProgram.exe", RunExe);
  }
  void TearDown() override { WriteFileText(RunExe + ".go", ""); } // lets a started one end

  // The caller that the command line names, in a mode of CallerWindow with
  // its further arguments; one started before is ended.
  void StartCaller(const std::string &Mode, const std::string &Extra = "") {
    Caller.reset();
    Caller = std::make_unique<Process>(BinDir() + "CallerWindow.exe",
                                       Mode + " " + std::to_string(CallerCloseMsg) + " " + Extra);
    CallerWnd = WaitForWindow(Caller->Id(), "TestCaller");
    CmdParams.WndHandle = int32_t(intptr_t(CallerWnd));
    CmdParams.CloseMsg = int32_t(CallerCloseMsg);
    CmdParams.ProcessID = int32_t(Caller->Id());
  }
  std::string Execute(TScriptExecutor &Executor) {
    return FailureOf([&] { Executor.Execute(); });
  }
  bool CallerRunning() const { return WaitForSingleObject(Caller->Handle(), 0) == WAIT_TIMEOUT; }
  // The close request waits for the caller's window only: its process may
  // still be on its way out, so its end is awaited, and its code shows that it
  // ended by itself rather than by termination.
  bool CallerClosedByItself() {
    return !WindowExists(CmdParams.WndHandle) && Caller->WaitExit() == 0;
  }
  std::string File(const std::string &Name) {
    WriteFileText(Dir / Name, Name);
    return Dir / Name;
  }
};

TActionItem Delete(const std::string &FileName) {
  TActionItem Item;
  Item.Kind = TActionKind::Delete;
  Item.Param1 = FileName;
  return Item;
}
} // namespace

TEST_F(ExecuteTest, AScriptWithoutActionsStillClosesTheCaller) {
  TScriptExecutor Executor(Script);
  EXPECT_EQ(Execute(Executor), "");
  EXPECT_EQ(Caller->WaitExit(), 0);
}

TEST_F(ExecuteTest, ClosesThenActsThenStartsRun) {
  std::string Doomed = File("doomed.txt");
  Script.Actions = {Delete(Doomed)};
  Script.RunCmd = RunExe;
  TScriptExecutor Executor(Script);
  EXPECT_EQ(Execute(Executor), "");
  EXPECT_TRUE(CallerClosedByItself());
  EXPECT_FALSE(PathExists(Doomed));
  // Started and not waited for: it still waits for its go file.
  EXPECT_TRUE(ProcessRunning(RunName));
  WriteFileText(RunExe + ".go", "");
  EXPECT_TRUE(PollUntil([&] { return PathExists(RunExe + ".ran"); }));
}

TEST_F(ExecuteTest, TheFirstFailingActionStopsTheRestAndRun) {
  std::string First = File("1.txt"), Last = File("3.txt");
  Script.Actions = {Delete(First), Delete(Dir / "missing.txt"), Delete(Last)};
  Script.RunCmd = RunExe;
  TScriptExecutor Executor(Script);
  EXPECT_EQ(Execute(Executor), DeleteFailedText);
  EXPECT_TRUE(CallerClosedByItself()); // closed before the actions failed
  EXPECT_FALSE(PathExists(First));
  EXPECT_TRUE(PathExists(Last));
  // A start returns once the process exists, so RUN would be running now.
  EXPECT_FALSE(ProcessRunning(RunName));
}

TEST_F(ExecuteTest, AFailedGateEndsItBeforeTheCallerIsTouched) {
  CmdParams.Version = "2.0";
  std::string Kept = File("kept.txt");
  Script.Actions = {Delete(Kept)};
  TScriptExecutor Executor(Script);
  EXPECT_EQ(Execute(Executor), UpToDateText);
  EXPECT_TRUE(CallerRunning());
  EXPECT_TRUE(WindowExists(CmdParams.WndHandle));
  EXPECT_TRUE(PathExists(Kept));
}

TEST_F(ExecuteTest, APassedGateIsNotRunAgain) {
  TScriptExecutor Executor(Script);
  Executor.CheckVersion();
  CmdParams.Version = "9.9"; // would now be refused
  EXPECT_EQ(Execute(Executor), "");
  EXPECT_EQ(Caller->WaitExit(), 0);
}

TEST_F(ExecuteTest, TheFirstActionWaitsForTheCallersEnd) {
  // The caller holds a file, as a running program holds its own, until its
  // process ends, 1.5 s after its window.
  constexpr int LingerMs = 1500;
  std::string Held = Dir / "held.dll";
  StartCaller("linger", std::to_string(LingerMs) + " \"" + Held + "\"");
  ASSERT_NE(CallerWnd, nullptr);
  ASSERT_TRUE(PollUntil([&] { return PathExists(Held); }));
  Script.Actions = {Delete(Held)};
  TScriptExecutor Executor(Script);
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Execute(Executor), "");
  auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  Start)
                .count();
  EXPECT_FALSE(CallerRunning()); // ended before the run went on
  EXPECT_EQ(Caller->WaitExit(), 0);
  EXPECT_FALSE(PathExists(Held));
  std::printf("[ measured ] close request and actions, caller living 1.5 s after its window: "
              "%lld ms\n",
              static_cast<long long>(Ms));
}

TEST_F(ExecuteTest, AUserWhoLeavesWhileTheCallerClosesGetsNoActionsAndNoRun) {
  // The caller works 3 s in its handler and then stays; the user leaves 1 s
  // into the close request.
  StartCaller("busy-ignore", "3000");
  ASSERT_NE(CallerWnd, nullptr);
  std::string Kept = File("kept.txt");
  Script.Actions = {Delete(Kept)};
  Script.RunCmd = RunExe;
  TScriptExecutor Executor(Script);
  auto LeaveAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  Executor.StopRequested = [&] { return std::chrono::steady_clock::now() >= LeaveAt; };
  EXPECT_THROW(Executor.Execute(), ECallerCloseStopped);
  EXPECT_TRUE(CallerRunning()); // not terminated
  EXPECT_TRUE(WindowExists(CmdParams.WndHandle));
  EXPECT_TRUE(PathExists(Kept));
  EXPECT_FALSE(ProcessRunning(RunName));
}

// ---------------------------------------------------------------------------
// Version gate

struct VersionCase {
  const char *Caller;
  const char *Script;
  TStringList Supports;
  const char *Expected; // the failure's text, or "" for none
};

class CheckVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CheckVersionTest, GivesTheExpectedAnswer) {
  const VersionCase &C = GetParam();
  CmdParams.Version = C.Caller;
  TScriptResult Script;
  Script.Version = C.Script;
  Script.Supports = C.Supports;
  TScriptExecutor Executor(Script);
  EXPECT_EQ(FailureOf([&] { Executor.CheckVersion(); }), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CheckVersionTest,
    ::testing::Values(
        // Byte order, not numbers: 1.10 sorts below 1.9.
        VersionCase{"1.9", "1.10", {"1.9"}, UpToDateText}, VersionCase{"1.10", "1.9", {"1.10"}, ""},
        VersionCase{"2.0", "2.0", {"2.0"}, UpToDateText},
        VersionCase{"2.0.1", "2.0", {"2.0.1"}, UpToDateText},
        VersionCase{"2.0", "2.0.1", {"2.0"}, ""}, VersionCase{"10.0", "9.0", {"10.0"}, ""},
        // Bytes above 127 sort above every ASCII byte.
        VersionCase{"9.9", "版本2", {"9.9"}, ""},
        // An empty script version refuses every caller, an empty one too.
        VersionCase{"1.0", "", {"1.0"}, UpToDateText}, VersionCase{"", "", {""}, UpToDateText},
        VersionCase{"", "1.0", {""}, ""},
        // SUPPORT: an empty list refuses everyone; letter case is ignored;
        // the caller's version is taken as it is, not trimmed.
        VersionCase{"1.0", "2.0", {}, NotSupportedText},
        VersionCase{"1.0", "2.0", {"1.1", "0.9", ""}, NotSupportedText},
        VersionCase{"1.0", "2.0", {"0.9", "1.0"}, ""}, VersionCase{"v1.0b", "v2.0", {"V1.0B"}, ""},
        VersionCase{"V1.0B", "v2.0", {"v1.0b"}, ""},
        VersionCase{"1.0 ", "2.0", {"1.0"}, NotSupportedText},
        VersionCase{"1.0", "2.0", {"1.00"}, NotSupportedText}));
