// The worker that carries one upgrade: fetch and store the update script,
// parse it, fill the download list, test the caller's version, wait for
// consent, run the script and show the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ThreadMgr.h"

class TScriptParser;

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

class TUpgradeThread : public TSafeThread {
public:
  /// Created suspended; the window starts it. It frees itself at the end.
  TUpgradeThread();

  /// The user's consent: set to true by the window (GUI thread), polled by
  /// the worker.
  std::atomic<bool> FConfirmed{false};

protected:
  void Execute() override;

private:
  void DownloadScript();
  void ProcessScript();
  bool WaitForConfirm();

  void SyncFillList(int32_t Param);
  void SyncSetPage(int32_t Param);
  void SyncShowResult();
  /// Puts the relay's latest report on the bar when it is not shown yet. It
  /// takes the relay, not the worker: a posted call may outlive the worker.
  static void SyncProgress(TProgressRelay &Relay);
  void SyncItemBegin(int32_t Param);
  void SyncItemEnd(int32_t Param);

  void ExecutorFileBegin(void *Sender, int32_t Index);
  void ExecutorFileEnd(void *Sender, int32_t Index);
  void ExecutorProgress(void *Sender, int64_t Max, int64_t Position);

  std::shared_ptr<TProgressRelay> FProgress = std::make_shared<TProgressRelay>();
  std::string FResultMsg;
  // The parser handed to SyncFillList: a pointer may be wider than the
  // 32-bit parameter, so it travels here while the call runs.
  TScriptParser *FSyncParser = nullptr;
};

/// The bar's Max and Position for a transfer's 64-bit counts: unchanged when
/// Max fits a 32-bit bar, otherwise both scaled down by the same factor, so
/// the bar shows the true fraction for files of any size.
std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position);
