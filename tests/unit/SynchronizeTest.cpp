// Calls run on the GUI thread (this test's main thread, which pumps its
// messages while it polls), made from a thread of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Synchronize.h"
#include "platform/SysUtils.h"
#include "platform/Win32.h"
#include "support/FailureText.h"
#include "support/WinDriver.h"

using failuretext::FailureOf;
using windriver::PollUntil;
using windriver::RunOnThread;

namespace {
class SynchronizeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitSynchronize(); }
};
} // namespace

TEST_F(SynchronizeTest, ACallRunsOnTheGuiThreadAndTheWorkerWaitsForIt) {
  const DWORD GuiThread = GetCurrentThreadId();
  std::atomic<DWORD> RanOn{0};
  std::atomic<bool> CallDone{false};
  std::atomic<bool> ReturnedAfterCall{false};
  ASSERT_TRUE(RunOnThread([&] {
    Synchronize([&] {
      RanOn = GetCurrentThreadId();
      CallDone = true;
    });
    ReturnedAfterCall = CallDone.load();
  }));
  EXPECT_EQ(RanOn, GuiThread);
  EXPECT_TRUE(ReturnedAfterCall);
}

TEST_F(SynchronizeTest, CallsRunOneAtATimeInTheOrderQueued) {
  std::vector<int> Order;
  ASSERT_TRUE(RunOnThread([&] {
    for (int I = 0; I < 20; ++I)
      Synchronize([&Order, I] { Order.push_back(I); });
  }));
  ASSERT_EQ(Order.size(), 20u);
  for (int I = 0; I < 20; ++I)
    EXPECT_EQ(Order[I], I);
}

TEST_F(SynchronizeTest, APostReturnsWithoutWaitingAndItsCallsRunInOrderWithTheSynchronisedOnes) {
  constexpr DWORD WorkerBoundMs = 10000;
  const DWORD GuiThread = GetCurrentThreadId();
  std::vector<std::string> Order;
  std::atomic<DWORD> PostedRanOn{0};
  std::atomic<bool> BodyDone{false};
  THandle Event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(Event);
  HANDLE Posted = Event.Get();
  std::thread Worker([&] {
    PostToGui([&] { Order.push_back("first"); });
    PostToGui([&] {
      PostedRanOn = GetCurrentThreadId();
      throw Exception("dropped"); // a posted call's failure reaches nobody
    });
    PostToGui([&] { Order.push_back("second"); });
    SetEvent(Posted);
    Synchronize([&] { Order.push_back("synchronised"); });
    BodyDone = true;
  });
  // This thread pumps no message while it waits: a post that waited for the
  // GUI thread would never return.
  EXPECT_EQ(WaitForSingleObject(Posted, WorkerBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(Order.empty());
  EXPECT_TRUE(PollUntil([&] { return BodyDone.load(); }));
  Worker.join();
  EXPECT_EQ(Order, (std::vector<std::string>{"first", "second", "synchronised"}));
  EXPECT_EQ(PostedRanOn, GuiThread);
}

TEST_F(SynchronizeTest, AFailureOfTheCallIsRaisedAgainInTheWorker) {
  std::string Caught;
  ASSERT_TRUE(RunOnThread([&] {
    Caught = FailureOf([] { Synchronize([] { throw Exception("fehler im Rückruf"); }); });
  }));
  EXPECT_EQ(Caught, "fehler im Rückruf");
}

TEST_F(SynchronizeTest, OnTheGuiThreadACallRunsAtOnce) {
  bool Ran = false;
  Synchronize([&] { Ran = true; });
  EXPECT_TRUE(Ran);
  bool PostedRan = false;
  PostToGui([&] { PostedRan = true; });
  EXPECT_TRUE(PostedRan);
}
