// The worker thread base around the end of the GUI thread's message loop: a
// call queued before the loop runs waits for it, the application's
// terminating flag reaches StopRequested, and a call made after the loop has
// ended never runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "WorkerThread.h"
#include "platform/Application.h"
#include "platform/Synchronize.h"
#include "support/WinDriver.h"

using windriver::PollUntil;

namespace {
// A main window for the application's loop, which ends it as soon as the
// worker has had its first call run.
class TLoopWindow : public TComponent {
public:
  HWND WindowHandle() const override { return FWnd; }
  void Create() override {
    FWnd = CreateWindowA("STATIC", "loop", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
  }
  ~TLoopWindow() override { DestroyWindow(FWnd); }

private:
  HWND FWnd = nullptr;
};
TLoopWindow *LoopWindow = nullptr;

struct TState {
  std::atomic<bool> StopBeforeEnd{true};
  std::atomic<bool> FirstRan{false};
  std::atomic<bool> StopAfterEnd{false};
  std::atomic<bool> AboutToCallAgain{false};
  std::atomic<bool> SecondRan{false};
  std::atomic<bool> SecondReturned{false};
};

class TWorker : public TSafeThread {
public:
  explicit TWorker(TState &State) : FState(State) {}

protected:
  void Execute() override {
    FState.StopBeforeEnd = StopRequested();
    // Queued before the loop runs: it waits for the loop.
    Synchronize([this] {
      FState.FirstRan = true;
      PostQuitMessage(0);
    });
    PollUntil([this] { return StopRequested(); });
    FState.StopAfterEnd = StopRequested();
    FState.AboutToCallAgain = true;
    Synchronize([this] { FState.SecondRan = true; });
    FState.SecondReturned = true;
  }

private:
  TState &FState;
};
} // namespace

TEST(WorkerThreadShutdown, StopFollowsTheApplicationAndLaterCallsNeverRun) {
  TState State;
  InitSynchronize();
  Application.CreateForm(LoopWindow);
  ASSERT_NE(LoopWindow, nullptr);
  (new TWorker(State))->Start();
  Application.Run();
  EXPECT_TRUE(State.FirstRan);
  EXPECT_TRUE(Application.Terminated());
  ASSERT_TRUE(PollUntil([&] { return State.AboutToCallAgain.load(); }));
  EXPECT_FALSE(State.StopBeforeEnd);
  EXPECT_TRUE(State.StopAfterEnd);
  // The blocked call must stay blocked; give it a generous moment to show
  // that it does not return.
  EXPECT_FALSE(PollUntil([&] { return State.SecondReturned.load(); }, 500));
  EXPECT_FALSE(State.SecondRan);
  EXPECT_EQ(ThreadList.Count(), 1u);
  Application.Finish();
}
