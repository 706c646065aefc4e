// The worker thread base: self-freeing threads, their stop flags and the
// list of those that exist.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "WorkerThread.h"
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

// A thread whose body is given by the test.
class TTestThread : public TSafeThread {
public:
  using TBody = std::function<void(TTestThread &)>;
  TTestThread(std::shared_ptr<TProbe> Probe, TBody Body)
      : FProbe(std::move(Probe)), FBody(std::move(Body)) {}
  ~TTestThread() override { FProbe->Destroyed = true; }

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

TEST(WorkerThread, StopRequestedFollowsTheThreadsOwnFlag) {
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

TEST(WorkerThread, ThreadStoppedBeforeStartNeverRunsItsBodyAndFreesItself) {
  auto Probe = std::make_shared<TProbe>();
  auto *Thread = new TTestThread(Probe, [](TTestThread &) {});
  EXPECT_TRUE(ThreadList.Contains(Thread));
  Thread->Stop();
  Thread->Start();
  ASSERT_TRUE(PollUntil([&] { return Probe->Destroyed.load(); }));
  EXPECT_FALSE(Probe->BodyRan);
  EXPECT_FALSE(ThreadList.Contains(Thread));
}

TEST(WorkerThread, FailureEscapingTheBodyLeavesNoTraceAndTheObjectFreesItself) {
  auto Probe = RunToEnd([](TTestThread &) { throw Exception("body failed"); });
  EXPECT_TRUE(Probe->BodyRan);
  EXPECT_FALSE(Probe->BodyDone);
  EXPECT_EQ(ThreadList.Count(), 0u);
}
