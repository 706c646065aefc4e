// The worker thread base: self-freeing threads, stop flags and calls run on
// the GUI thread (this test's main thread, which pumps its messages while it
// polls).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ThreadMgr.h"
#include "platform/SysUtils.h"
#include "support/WinDriver.h"

using windriver::PollUntil;

namespace {
// What a test thread reports; shared, because the thread object frees itself.
struct TProbe {
  std::atomic<bool> BodyRan{false};
  std::atomic<bool> BodyDone{false};
  std::atomic<bool> Destroyed{false};
};

// A thread whose body is given by the test, with the protected parts open.
class TTestThread : public TSafeThread {
public:
  using TBody = std::function<void(TTestThread &)>;
  TTestThread(std::shared_ptr<TProbe> Probe, TBody Body, bool CreateSuspended = true)
      : TSafeThread(CreateSuspended), FProbe(std::move(Probe)), FBody(std::move(Body)) {}
  ~TTestThread() override { FProbe->Destroyed = true; }

  using TSafeThread::FSyncParam;
  using TSafeThread::FSyncProc;
  using TSafeThread::Post;
  using TSafeThread::Sync;
  using TSafeThread::SyncCall;

protected:
  void Execute() override {
    FProbe->BodyRan = true;
    FBody(*this);
    FProbe->BodyDone = true;
  }

private:
  std::shared_ptr<TProbe> FProbe;
  TBody FBody;
};

// Starts a thread with Body and waits (pumping) until it has freed itself.
std::shared_ptr<TProbe> RunToEnd(TTestThread::TBody Body) {
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(Probe, std::move(Body));
  Thread->Start();
  EXPECT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  return Probe;
}
} // namespace

TEST(ThreadMgr, SyncCallRunsOnTheGuiThreadWithItsParamAndWaits) {
  const DWORD GuiThread = GetCurrentThreadId();
  const int32_t Params[] = {7, -5, INT32_MIN, 0};
  for (int32_t Param : Params) {
    SCOPED_TRACE(Param);
    std::atomic<int32_t> Received{1};
    std::atomic<DWORD> RanOn{0};
    std::atomic<bool> ReturnedAfterProc{false};
    std::atomic<bool> ProcDone{false};
    RunToEnd([&](TTestThread &T) {
      T.SyncCall(Param, [&](int32_t P) {
        Received = P;
        RanOn = GetCurrentThreadId();
        ProcDone = true;
      });
      ReturnedAfterProc = ProcDone.load();
    });
    EXPECT_EQ(Received, Param);
    EXPECT_EQ(RanOn, GuiThread);
    EXPECT_TRUE(ReturnedAfterProc);
  }
}

TEST(ThreadMgr, SyncCallWithoutProcRunsNothingAndKeepsTheFields) {
  std::atomic<int> Runs{0};
  std::atomic<int32_t> ParamAfter{0};
  std::atomic<bool> ProcKept{false};
  RunToEnd([&](TTestThread &T) {
    T.SyncCall(7, [&](int32_t) { ++Runs; });
    T.SyncCall(9, TSyncParamProc());
    ParamAfter = T.FSyncParam;
    ProcKept = bool(T.FSyncProc);
  });
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(ParamAfter, 7);
  EXPECT_TRUE(ProcKept);
}

TEST(ThreadMgr, CallsRunOneAtATimeInTheOrderQueued) {
  std::vector<int> Order;
  RunToEnd([&](TTestThread &T) {
    for (int I = 0; I < 20; ++I)
      T.Sync([&Order, I] { Order.push_back(I); });
  });
  ASSERT_EQ(Order.size(), 20u);
  for (int I = 0; I < 20; ++I)
    EXPECT_EQ(Order[I], I);
}

TEST(ThreadMgr, PostReturnsWithoutWaitingAndItsCallsRunInOrderWithTheSynchronisedOnes) {
  constexpr DWORD WorkerBoundMs = 10000;
  const DWORD GuiThread = GetCurrentThreadId();
  std::vector<std::string> Order;
  std::atomic<DWORD> PostedRanOn{0};
  std::unique_ptr<void, decltype(&CloseHandle)> Event(CreateEventA(nullptr, TRUE, FALSE, nullptr),
                                                      &CloseHandle);
  ASSERT_NE(Event, nullptr);
  HANDLE Posted = Event.get();
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(Probe, [&](TTestThread &T) {
    T.Post([&] { Order.push_back("first"); });
    T.Post([&] {
      PostedRanOn = GetCurrentThreadId();
      throw Exception("dropped"); // a posted call's failure reaches nobody
    });
    T.Post([&] { Order.push_back("second"); });
    SetEvent(Posted);
    T.Sync([&] { Order.push_back("synchronised"); });
  });
  Thread->Start();
  // This thread pumps no message while it waits: a post that waited for the
  // GUI thread would never return.
  EXPECT_EQ(WaitForSingleObject(Posted, WorkerBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(Order.empty());
  ASSERT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  EXPECT_EQ(Order, (std::vector<std::string>{"first", "second", "synchronised"}));
  EXPECT_EQ(PostedRanOn, GuiThread);
  EXPECT_TRUE(Probe->BodyDone);
}

TEST(ThreadMgr, FailureInTheCallbackIsRaisedAgainInTheWorker) {
  std::string Caught;
  RunToEnd([&](TTestThread &T) {
    try {
      T.SyncCall(1, [](int32_t) { throw Exception("fehler im Rückruf"); });
    } catch (const Exception &E) {
      Caught = E.Message();
    }
  });
  EXPECT_EQ(Caught, "fehler im Rückruf");
}

TEST(ThreadMgr, SyncOnTheGuiThreadRunsAtOnce) {
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(Probe, [](TTestThread &) {});
  bool Ran = false;
  Thread->Sync([&] { Ran = true; });
  EXPECT_TRUE(Ran);
  Thread->Stop();
  Thread->Start();
  EXPECT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
}

TEST(ThreadMgr, StopRequestedFollowsTheThreadsOwnFlag) {
  auto Probe = std::make_shared<TProbe>();
  std::atomic<bool> Stopped{false};
  std::atomic<bool> SeenBefore{true}, SeenAfter{false}, SeenLater{false};
  auto *Thread = new TTestThread(Probe, [&](TTestThread &T) {
    SeenBefore = T.StopRequested();
    PollUntil([&] { return Stopped.load(); });
    SeenAfter = T.StopRequested();
    SeenLater = T.StopRequested();
  });
  Thread->Start();
  // The worker has read the flag once it waits for the stop.
  ASSERT_TRUE(PollUntil([&] { return Probe->BodyRan.load(); }));
  Thread->Stop();
  Stopped = true;
  ASSERT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  EXPECT_FALSE(SeenBefore);
  EXPECT_TRUE(SeenAfter);
  EXPECT_TRUE(SeenLater);
}

TEST(ThreadMgr, ThreadStoppedBeforeStartNeverRunsItsBodyAndFreesItself) {
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(Probe, [](TTestThread &) {});
  EXPECT_TRUE(ThreadList.Contains(Thread));
  Thread->Stop();
  Thread->Start();
  ASSERT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  EXPECT_FALSE(Probe->BodyRan);
  EXPECT_FALSE(ThreadList.Contains(Thread));
}

TEST(ThreadMgr, FailureEscapingTheBodyLeavesNoTraceAndTheObjectFreesItself) {
  auto Probe = RunToEnd([](TTestThread &) { throw Exception("body failed"); });
  EXPECT_TRUE(Probe->BodyRan);
  EXPECT_FALSE(Probe->BodyDone);
  EXPECT_EQ(ThreadList.Count(), 0u);
}

TEST(ThreadMgr, NotSuspendedThreadStartsAfterConstruction) {
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(
      Probe, [](TTestThread &) {}, false);
  Thread->AfterConstruction();
  ASSERT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  EXPECT_TRUE(Probe->BodyRan);
}

TEST(ThreadMgr, KillEndsTheThreadWithoutFreeingIt) {
  auto Probe = std::make_shared<TProbe>();
  std::atomic<bool> Release{false};
  auto *Thread = new TTestThread(Probe, [&](TTestThread &) {
    while (!Release)
      Sleep(1);
  });
  Thread->Start();
  ASSERT_TRUE(PollUntil([&] { return Probe->BodyRan.load(); }));
  Thread->Kill();
  EXPECT_FALSE(ThreadList.Contains(Thread));
  Release = true;
  EXPECT_FALSE(PollUntil([&] { return Probe->BodyDone.load(); }, 300));
  EXPECT_FALSE(Probe->Destroyed);
}
