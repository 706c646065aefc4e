// The progress bar's values for a transfer's 64-bit counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "UpgradeThread.h"

namespace {
constexpr int64_t Big = int64_t(1) << 32;
}

TEST(UpgradeThread, ScaleProgressLeavesCountsThatFitTheBar) {
  struct {
    int64_t Max, Position;
  } const Cases[] = {{100, 50}, {0, 0}, {0, 1234}, {INT32_MAX, INT32_MAX}, {300000, 120000}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Max);
    std::pair<int32_t, int32_t> Bar = ScaleProgress(C.Max, C.Position);
    EXPECT_EQ(Bar.first, C.Max);
    EXPECT_EQ(Bar.second, C.Position);
  }
}

TEST(UpgradeThread, ScaleProgressKeepsTheFractionOfLargeFiles) {
  struct {
    int64_t Max, Position;
  } const Cases[] = {
      {Big + 5, 5}, // the low 32 bits would give a bar of 5 of 5: full
      {Big + 5, Big}, {Big * 2, Big}, {Big * 1000, Big * 1000}, {INT64_MAX, INT64_MAX / 4},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Max);
    std::pair<int32_t, int32_t> Bar = ScaleProgress(C.Max, C.Position);
    EXPECT_GT(Bar.first, INT32_MAX / 4); // resolution kept
    EXPECT_GE(Bar.second, 0);
    EXPECT_LE(Bar.second, Bar.first);
    EXPECT_NEAR(double(Bar.second) / Bar.first, double(C.Position) / double(C.Max), 1e-6);
  }
}

// One step of the relay between the worker and the window: a report stored
// at a time (and whether it asks for a call), or the window taking the latest.
struct TRelayStep {
  enum { Store, Take } Kind;
  uint64_t NowMs;    // Store
  int64_t Position;  // Store: the report (of 1000); Take: what the bar shows, -1 for nothing
  bool PostExpected; // Store
};

TEST(UpgradeThread, ProgressRelayPostsAtMostOneCallPerIntervalAndAlwaysShowsTheLastReport) {
  constexpr uint64_t Gap = TProgressRelay::IntervalMs;
  const TRelayStep Steps[] = {
      {TRelayStep::Store, 1000, 10, true},           // the first report is shown at once
      {TRelayStep::Store, 1000 + Gap, 20, false},    // a call is waiting: it shows this one too
      {TRelayStep::Take, 0, 20, false},              // the call runs: the latest report
      {TRelayStep::Take, 0, -1, false},              // nothing new
      {TRelayStep::Store, 1000 + Gap + 1, 30, true}, // the interval has passed
      {TRelayStep::Take, 0, 30, false},
      {TRelayStep::Store, 1000 + Gap + 2, 40, false}, // too soon after the last call
      {TRelayStep::Store, 1000 + 2 * Gap, 50, false},
      {TRelayStep::Take, 0, 50, false}, // a row turns done: the held-back last report
      {TRelayStep::Store, 1000 + 2 * Gap + 1, 60, true},
      {TRelayStep::Take, 0, 60, false},
  };
  TProgressRelay Relay;
  int N = 0;
  for (const TRelayStep &S : Steps) {
    SCOPED_TRACE(++N);
    if (S.Kind == TRelayStep::Store) {
      EXPECT_EQ(Relay.Store(1000, S.Position, S.NowMs), S.PostExpected);
      continue;
    }
    TProgressRelay::TReport Report;
    bool Taken = Relay.Take(Report);
    EXPECT_EQ(Taken, S.Position >= 0);
    if (Taken) {
      EXPECT_EQ(Report.Max, 1000);
      EXPECT_EQ(Report.Position, S.Position);
    }
  }
}
