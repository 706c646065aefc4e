// The way of a transfer's progress from the worker to the window's bar:
// reports held back to a pace the window keeps up with, and 64-bit counts
// scaled to the bar's 32-bit range. Portable.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

/// The latest progress report of a transfer on its way from the worker to the
/// window, so that the worker never waits for the window: the worker stores
/// every report and posts a call that shows it only when none is waiting and
/// none was posted for IntervalMs; the window takes the latest when that call
/// runs, before a row reads done and before the result page, so the last
/// report is always shown.
class TProgressRelay {
public:
  /// At most about 30 window updates a second.
  static constexpr uint64_t IntervalMs = 33;
  struct TReport {
    int64_t Max = 0;
    int64_t Position = 0;
  };

  /// Worker: stores the report made at NowMs (a millisecond clock); true when
  /// the caller is to post a call that shows it.
  bool Store(int64_t Max, int64_t Position, uint64_t NowMs);
  /// Window: the latest report when one is not yet shown; it counts as shown.
  bool Take(TReport &Report);

private:
  std::mutex FLock;
  TReport FLatest;
  bool FUnshown = false; // FLatest is not on the bar yet
  bool FCallWaiting = false;
  bool FPostedOnce = false;
  uint64_t FLastPostMs = 0;
};

/// The bar's Max and Position for a transfer's 64-bit counts: unchanged when
/// Max fits a 32-bit bar, otherwise both scaled down by the same factor, so
/// the bar shows the true fraction for files of any size.
std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position);
