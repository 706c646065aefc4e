// The close request against a real caller window in another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "CloseCaller.h"
#include "support/WinDriver.h"
#include "support/WindowChurn.h"

using namespace windriver;

namespace {
constexpr UINT CallerCloseMsg = WM_USER + 77;
constexpr long StillActive = 259;
constexpr int WaitAllChecksMs = 15 * 200;
// Slack for timer granularity when a lower bound on a wait is checked.
constexpr int TimerSlackMs = 100;
// Longer than the old bound of the close request (a 10 s send, then 3 s):
// a caller still closing after this was cut short before.
constexpr int LongCloseMs = 20000;
// How long a caller that lost its window takes to end in the first check.
constexpr int CallerLingerMs = 1500;
// A caller that lives on without its window far beyond the wait for it.
constexpr int CallerLingerLongMs = 60000;
// A probe of whether a caller answers messages.
constexpr UINT ProbeTimeoutMs = 200;
// A user who leaves this long after the close request began.
constexpr int LeaveAfterMs = 1000;

const TCloseStopTest NoStop = [] { return false; };

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

struct Caller {
  Process Proc;
  HWND Main = nullptr;
  HWND Child = nullptr;

  explicit Caller(const std::string &Mode, const std::string &Extra = "")
      : Proc(BinDir() + "CallerWindow.exe",
             Mode + " " + std::to_string(CallerCloseMsg) + (Extra.empty() ? "" : " " + Extra)) {
    Main = WaitForWindow(Proc.Id(), "TestCaller");
    // The window shows before its child is made.
    if (Main) PollUntil([&] { return (Child = GetWindow(Main, GW_CHILD)) != nullptr; });
    // Ready once its thread answers a sent message from its loop.
    DWORD_PTR Ignored = 0;
    if (Main) SendMessageTimeoutA(Main, WM_NULL, 0, 0, SMTO_NORMAL, DefaultTimeoutMs, &Ignored);
  }
  bool Running() const { return WaitForSingleObject(Proc.Handle(), 0) == WAIT_TIMEOUT; }
  bool Answers(UINT TimeoutMs = ProbeTimeoutMs) const {
    DWORD_PTR Ignored = 0;
    return SendMessageTimeoutA(Main, WM_NULL, 0, 0, SMTO_NORMAL, TimeoutMs, &Ignored) != 0;
  }
};

struct CloseOutcome {
  bool WentOn = false; // the close request's answer
  long long Ms = 0;    // how long it took
};

// Runs the close request for the window Wnd and the process Pid.
CloseOutcome TimedCloseCaller(HWND Wnd, DWORD Pid, const TCloseStopTest &Stop = NoStop) {
  auto Start = Clock::now();
  CloseOutcome Out;
  Out.WentOn = CloseCaller(int32_t(intptr_t(Wnd)), int32_t(CallerCloseMsg), int32_t(Pid), Stop);
  Out.Ms = MsSince(Start);
  return Out;
}

void Report(const char *What, long long Ms) { std::printf("[ measured ] %s: %lld ms\n", What, Ms); }
} // namespace

TEST(CloseCaller, ACallerThatHandlesTheMessageEndsByItself) {
  Caller C("close");
  ASSERT_NE(C.Main, nullptr);
  EXPECT_TRUE(TimedCloseCaller(C.Main, C.Proc.Id()).WentOn);
  EXPECT_FALSE(WindowExists(int32_t(intptr_t(C.Main))));
  // Its process was awaited: its own end, not a termination.
  EXPECT_FALSE(C.Running());
  EXPECT_EQ(C.Proc.WaitExit(), 0);
}

TEST(CloseCaller, ACallerStillClosingIsNeverCutShort) {
  // One asks its user (a modal box that goes on answering messages), one
  // works without answering anything; both take longer than any bound the
  // close request ever had, then close.
  Caller Asking("ask-close", std::to_string(LongCloseMs));
  Caller Busy("busy-close", std::to_string(LongCloseMs));
  ASSERT_NE(Asking.Main, nullptr);
  ASSERT_NE(Busy.Main, nullptr);
  CloseOutcome AskingOut, BusyOut;
  std::thread AskingClose([&] { AskingOut = TimedCloseCaller(Asking.Main, Asking.Proc.Id()); });
  std::thread BusyClose([&] { BusyOut = TimedCloseCaller(Busy.Main, Busy.Proc.Id()); });
  // While their handlers run: the box is up and its caller answers; the
  // other answers nothing.
  EXPECT_NE(WaitForWindow(Asking.Proc.Id(), "#32770"), nullptr);
  EXPECT_TRUE(Asking.Answers(DefaultTimeoutMs));
  EXPECT_TRUE(PollUntil([&] { return !Busy.Answers(); }));
  AskingClose.join();
  BusyClose.join();

  for (auto *Case : {&Asking, &Busy}) {
    const CloseOutcome &Out = Case == &Asking ? AskingOut : BusyOut;
    SCOPED_TRACE(Case == &Asking ? "asking" : "busy");
    EXPECT_TRUE(Out.WentOn);
    EXPECT_GE(Out.Ms, LongCloseMs - TimerSlackMs);
    EXPECT_FALSE(WindowExists(int32_t(intptr_t(Case->Main))));
    EXPECT_EQ(Case->Proc.WaitExit(), 0);
  }
  Report("close request, caller asking its user 20 s", AskingOut.Ms);
  Report("close request, caller busy 20 s without answering", BusyOut.Ms);
}

TEST(CloseCaller, ACallerWhoseHandlerReturnsWithoutClosingIsTerminatedAfterTheChecks) {
  constexpr int BusyMs = 2000;
  struct {
    const char *Mode;
    int HandlerMs;
  } const Cases[] = {{"ignore", 0}, {"busy-ignore", BusyMs}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Mode);
    Caller C(Case.Mode, std::to_string(Case.HandlerMs));
    ASSERT_NE(C.Main, nullptr);
    CloseOutcome Out = TimedCloseCaller(C.Main, C.Proc.Id());
    EXPECT_TRUE(Out.WentOn);
    EXPECT_GE(Out.Ms, Case.HandlerMs + WaitAllChecksMs - TimerSlackMs);
    // Awaited after its termination.
    EXPECT_FALSE(C.Running());
    EXPECT_EQ(C.Proc.WaitExit(), StillActive);
    Report((std::string("close request, caller ") + Case.Mode + ", terminated").c_str(), Out.Ms);
  }
}

TEST(CloseCaller, TheCallersEndIsAwaitedOnceItsWindowIsGone) {
  Caller C("linger", std::to_string(CallerLingerMs));
  ASSERT_NE(C.Main, nullptr);
  CloseOutcome Out = TimedCloseCaller(C.Main, C.Proc.Id());
  EXPECT_TRUE(Out.WentOn);
  EXPECT_FALSE(C.Running()); // ended before the request returned
  EXPECT_EQ(C.Proc.WaitExit(), 0);
  EXPECT_GE(Out.Ms, CallerLingerMs - TimerSlackMs);
  Report("close request, caller living 1.5 s after its window", Out.Ms);
}

TEST(CloseCaller, TheWaitForTheCallersEndIsBoundedAndEndsNothing) {
  Caller C("linger", std::to_string(CallerLingerLongMs));
  ASSERT_NE(C.Main, nullptr);
  CloseOutcome Out = TimedCloseCaller(C.Main, C.Proc.Id());
  EXPECT_TRUE(Out.WentOn);
  EXPECT_GE(Out.Ms, static_cast<long long>(CallerEndWaitMs) - TimerSlackMs);
  EXPECT_TRUE(C.Running()); // its window closed: it is not terminated
  Report("close request, caller living on without its window", Out.Ms);
}

TEST(CloseCaller, AUserWhoLeavesEndsTheRequestWithNothingMoreDoneToTheCaller) {
  struct {
    const char *Mode;
    int HandlerMs;
    int LeaveMs;
    const char *When;
  } const Cases[] = {
      {"close", 0, 0, "before the send"},
      {"busy-ignore", 3000, LeaveAfterMs, "during the send"},
      {"ignore", 0, LeaveAfterMs, "during the checks"},
      {"linger", CallerLingerLongMs, LeaveAfterMs, "during the wait for the caller's end"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.When);
    Caller C(Case.Mode, std::to_string(Case.HandlerMs));
    ASSERT_NE(C.Main, nullptr);
    Clock::time_point LeaveAt = Clock::now() + std::chrono::milliseconds(Case.LeaveMs);
    CloseOutcome Out =
        TimedCloseCaller(C.Main, C.Proc.Id(), [&] { return Clock::now() >= LeaveAt; });
    EXPECT_FALSE(Out.WentOn);
    EXPECT_TRUE(C.Running()); // never terminated
    if (Case.LeaveMs == 0) {  // never asked
      EXPECT_TRUE(WindowExists(int32_t(intptr_t(C.Main))));
    }
    Report((std::string("close request, user left ") + Case.When).c_str(), Out.Ms);
  }
}

TEST(CloseCaller, NoTopLevelWindowEndsTheWaitAtOnceAndTerminatesNothing) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  ASSERT_NE(C.Child, nullptr);
  for (HWND Wnd : {HWND(nullptr), C.Child}) {
    SCOPED_TRACE(Wnd ? "child window" : "handle 0");
    EXPECT_LT(TimedCloseCaller(Wnd, C.Proc.Id()).Ms, WaitAllChecksMs / 2);
    EXPECT_TRUE(C.Running());
  }
  EXPECT_TRUE(WindowExists(int32_t(intptr_t(C.Main))));
}

TEST(CloseCaller, AProcessIdThatNamesNoProcessIsPassedOver) {
  constexpr DWORD UnusedPid = 0x7FFFFFF0;
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  // The window stays through every check; the process id is nobody's.
  EXPECT_GE(TimedCloseCaller(C.Main, UnusedPid).Ms, WaitAllChecksMs - TimerSlackMs);
  EXPECT_TRUE(C.Running());
}

TEST(CloseCaller, AProcessThatDoesNotOwnTheWindowIsNeverTerminated) {
  Caller C("ignore");
  Caller Other("ignore");
  ASSERT_NE(C.Main, nullptr);
  ASSERT_NE(Other.Main, nullptr);
  // Another program's process, and this program's own.
  for (DWORD Pid : {Other.Proc.Id(), GetCurrentProcessId()}) {
    SCOPED_TRACE(Pid);
    EXPECT_GE(TimedCloseCaller(C.Main, Pid).Ms, WaitAllChecksMs - TimerSlackMs);
    EXPECT_TRUE(Other.Running());
    EXPECT_TRUE(C.Running());
  }
}

TEST(WindowExists, FindsOnlyTopLevelWindows) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  EXPECT_TRUE(WindowExists(int32_t(intptr_t(C.Main))));
  EXPECT_FALSE(WindowExists(int32_t(intptr_t(C.Child))));
  EXPECT_FALSE(WindowExists(0));
  EXPECT_FALSE(WaitWindowClosed(int32_t(intptr_t(C.Main)), NoStop));
  EXPECT_TRUE(WaitWindowClosed(0, NoStop));
}

TEST(WindowExists, NeverLosesAStandingWindowWhileOthersComeAndGo) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  constexpr int Checks = 20000;
  const int Missed = windowchurn::CountMissesDuringChurn(
      Checks, [&C] { return WindowExists(int32_t(intptr_t(C.Main))); });
  EXPECT_EQ(Missed, 0) << "of " << Checks;
}

TEST(KillProcess, EndsTheProcessWithTheCodeItReported) {
  Caller C("ignore");
  KillProcess(int32_t(C.Proc.Id()));
  EXPECT_EQ(C.Proc.WaitExit(), StillActive);
}
