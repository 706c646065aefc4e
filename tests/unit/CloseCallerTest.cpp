// The close request against a real caller window in another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CloseCaller.h"
#include "support/WinDriver.h"

using namespace windriver;

namespace {
constexpr UINT CallerCloseMsg = WM_USER + 77;
constexpr long StillActive = 259;
constexpr int WaitAllChecksMs = 15 * 200;
constexpr int SendBoundMs = 10000;
// Slack for timer granularity when a lower bound on a wait is checked.
constexpr int TimerSlackMs = 100;

struct Caller {
  Process Proc;
  HWND Main = nullptr;
  HWND Child = nullptr;

  explicit Caller(const char *Mode)
      : Proc(BinDir() + "CallerWindow.exe",
             std::string(Mode) + " " + std::to_string(CallerCloseMsg)) {
    Main = WaitForWindow(Proc.Id(), "TestCaller");
    // The window shows before its child is made.
    if (Main) PollUntil([&] { return (Child = GetWindow(Main, GW_CHILD)) != nullptr; });
    // Ready once its thread answers a sent message from its loop.
    DWORD_PTR Ignored = 0;
    if (Main) SendMessageTimeoutA(Main, WM_NULL, 0, 0, SMTO_NORMAL, DefaultTimeoutMs, &Ignored);
  }
  bool Running() const { return WaitForSingleObject(Proc.Handle(), 0) == WAIT_TIMEOUT; }
};

// Runs the close request for the window Wnd and the process Pid and returns
// how long it took in milliseconds.
long long TimedCloseCaller(HWND Wnd, DWORD Pid) {
  auto Start = std::chrono::steady_clock::now();
  CloseCaller(int32_t(intptr_t(Wnd)), int32_t(CallerCloseMsg), int32_t(Pid));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               Start)
      .count();
}
} // namespace

TEST(CloseCaller, ACallerThatHandlesTheMessageEndsByItself) {
  Caller C("close");
  ASSERT_NE(C.Main, nullptr);
  TimedCloseCaller(C.Main, C.Proc.Id());
  EXPECT_FALSE(WindowExists(int32_t(intptr_t(C.Main))));
  EXPECT_EQ(C.Proc.WaitExit(), 0); // its own end, not a termination
}

TEST(CloseCaller, ACallerThatIgnoresTheMessageIsTerminatedAfterTheWait) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  EXPECT_GE(TimedCloseCaller(C.Main, C.Proc.Id()), WaitAllChecksMs - TimerSlackMs);
  EXPECT_EQ(C.Proc.WaitExit(), StillActive);
}

TEST(CloseCaller, AHungCallerIsPassedAfterTheSendBoundAndTerminated) {
  Caller C("hang");
  ASSERT_NE(C.Main, nullptr);
  EXPECT_GE(TimedCloseCaller(C.Main, C.Proc.Id()), SendBoundMs + WaitAllChecksMs - TimerSlackMs);
  EXPECT_EQ(C.Proc.WaitExit(), StillActive);
}

TEST(CloseCaller, NoTopLevelWindowEndsTheWaitAtOnceAndTerminatesNothing) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  ASSERT_NE(C.Child, nullptr);
  for (HWND Wnd : {HWND(nullptr), C.Child}) {
    SCOPED_TRACE(Wnd ? "child window" : "handle 0");
    EXPECT_LT(TimedCloseCaller(Wnd, C.Proc.Id()), WaitAllChecksMs / 2);
    EXPECT_TRUE(C.Running());
  }
  EXPECT_TRUE(WindowExists(int32_t(intptr_t(C.Main))));
}

TEST(CloseCaller, AProcessIdThatNamesNoProcessIsPassedOver) {
  constexpr DWORD UnusedPid = 0x7FFFFFF0;
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  // The window stays through every check; the process id is nobody's.
  EXPECT_GE(TimedCloseCaller(C.Main, UnusedPid), WaitAllChecksMs - TimerSlackMs);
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
    EXPECT_GE(TimedCloseCaller(C.Main, Pid), WaitAllChecksMs - TimerSlackMs);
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
  EXPECT_FALSE(WaitWindowClosed(int32_t(intptr_t(C.Main))));
  EXPECT_TRUE(WaitWindowClosed(0));
}

TEST(WindowExists, NeverLosesAStandingWindowWhileOthersComeAndGo) {
  Caller C("ignore");
  ASSERT_NE(C.Main, nullptr);
  // Windows made and destroyed above the caller's in the Z order, as menus,
  // tips and other programs do all the time.
  std::atomic<bool> Stop{false};
  std::thread Churn([&] {
    while (!Stop) {
      HWND Passing = CreateWindowA("STATIC", "passing", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
      DestroyWindow(Passing);
    }
  });
  constexpr int Checks = 20000;
  int Missed = 0;
  for (int Check = 0; Check < Checks; ++Check)
    if (!WindowExists(int32_t(intptr_t(C.Main)))) ++Missed;
  Stop = true;
  Churn.join();
  EXPECT_EQ(Missed, 0) << "of " << Checks;
}

TEST(KillProcess, EndsTheProcessWithTheCodeItReported) {
  Caller C("ignore");
  KillProcess(int32_t(C.Proc.Id()));
  EXPECT_EQ(C.Proc.WaitExit(), StillActive);
}
