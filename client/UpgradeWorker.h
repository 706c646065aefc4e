// The worker that carries one upgrade: fetch and store the update script,
// parse it, show the download list, test the caller's version, wait for
// consent, run the script and show the outcome. It reaches the window only
// through its view.
#pragma once

#include <atomic>
#include <memory>

#include "UpgradeView.h"
#include "WorkerThread.h"

class TUpgradeThread : public TSafeThread {
public:
  /// Created suspended; the window starts it. It frees itself at the end,
  /// and View with it.
  explicit TUpgradeThread(std::unique_ptr<TUpgradeView> View);

  /// The user's consent: set to true by the window (GUI thread), polled by
  /// the worker.
  std::atomic<bool> FConfirmed{false};

protected:
  void Execute() override;

private:
  void DownloadScript();
  void ProcessScript();
  bool WaitForConfirm();

  std::unique_ptr<TUpgradeView> FView;
};
