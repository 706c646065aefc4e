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
