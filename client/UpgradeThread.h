// The worker that carries one upgrade: fetch and store the update script,
// parse it, fill the download list, test the caller's version, wait for
// consent, run the script and show the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "ThreadMgr.h"

class TScriptParser;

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
  void SyncProgress();
  void SyncItemBegin(int32_t Param);
  void SyncItemEnd(int32_t Param);

  void ExecutorFileBegin(void *Sender, int32_t Index);
  void ExecutorFileEnd(void *Sender, int32_t Index);
  void ExecutorProgress(void *Sender, int64_t Max, int64_t Position);

  int64_t FProgressMax = 0;
  int64_t FProgressPos = 0;
  std::string FResultMsg;
  // The parser handed to SyncFillList: a pointer may be wider than the
  // 32-bit parameter, so it travels here while the call runs.
  TScriptParser *FSyncParser = nullptr;
};

/// The bar's Max and Position for a transfer's 64-bit counts: unchanged when
/// Max fits a 32-bit bar, otherwise both scaled down by the same factor, so
/// the bar shows the true fraction for files of any size.
std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position);
