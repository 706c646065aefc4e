#include "ProgressRelay.h"

#include <limits>

std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position) {
  constexpr int64_t BarLimit = std::numeric_limits<int32_t>::max();
  if (Max <= BarLimit && Position <= BarLimit && Position >= std::numeric_limits<int32_t>::min())
    return {int32_t(Max), int32_t(Position)};
  int64_t Largest = Max > Position ? Max : Position;
  int64_t Divisor = Largest / BarLimit + 1;
  return {int32_t(Max / Divisor), int32_t(Position / Divisor)};
}

bool TProgressRelay::Store(int64_t Max, int64_t Position, uint64_t NowMs) {
  std::lock_guard<std::mutex> Guard(FLock);
  FLatest = {Max, Position};
  FUnshown = true;
  // A waiting call shows this report too; a fresh one only after the interval.
  if (FCallWaiting || (FPostedOnce && NowMs - FLastPostMs < IntervalMs)) return false;
  FCallWaiting = FPostedOnce = true;
  FLastPostMs = NowMs;
  return true;
}

bool TProgressRelay::Take(TReport &Report) {
  std::lock_guard<std::mutex> Guard(FLock);
  FCallWaiting = false;
  if (!FUnshown) return false;
  FUnshown = false;
  Report = FLatest;
  return true;
}
