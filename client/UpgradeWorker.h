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

#include "ProgressRelay.h"
#include "WorkerThread.h"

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
  /// Puts the relay's latest report on the bar when it is not shown yet. It
  /// takes the relay, not the worker: a posted call may outlive the worker.
  static void SyncProgress(TProgressRelay &Relay);
  void SyncItemBegin(int32_t Param);
  void SyncItemEnd(int32_t Param);

  void ExecutorFileBegin(int32_t Index);
  void ExecutorFileEnd(int32_t Index);
  void ExecutorProgress(int64_t Max, int64_t Position);

  std::shared_ptr<TProgressRelay> FProgress = std::make_shared<TProgressRelay>();
  std::string FResultMsg;
  // The parser handed to SyncFillList: a pointer may be wider than the
  // 32-bit parameter, so it travels here while the call runs.
  TScriptParser *FSyncParser = nullptr;
};
