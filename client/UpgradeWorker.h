// The worker that carries one upgrade: fetch and store the update script,
// parse it, show the download list, test the caller's version, wait for
// consent, run the script and show the outcome. It reaches the window only
// through its view.
#pragma once

#include <atomic>
#include <memory>

#include "UpgradeView.h"
#include "WorkerThread.h"

/// The user's consent: set once to true on the GUI thread, polled by the
/// worker. Shared, because the worker frees itself when its run ends and a
/// consent may still come after that.
using TConsentFlag = std::shared_ptr<std::atomic<bool>>;

class TUpgradeThread : public TSafeThread {
public:
  /// Created suspended; the entry starts it. It frees itself at the end, and
  /// View with it; it waits for Confirmed before it runs the script.
  TUpgradeThread(std::unique_ptr<TUpgradeView> View, TConsentFlag Confirmed);

protected:
  void Execute() override;

private:
  void DownloadScript();
  void ProcessScript();
  bool WaitForConfirm();

  std::unique_ptr<TUpgradeView> FView;
  TConsentFlag FConfirmed;
};
