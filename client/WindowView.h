// The upgrade window as the worker's view: each call runs on the GUI thread
// while the worker waits, progress goes by posted calls at the relay's pace.
// Windows only.
#pragma once

#include <memory>

#include "ProgressRelay.h"
#include "UpgradeView.h"

class TMainForm;

class TWindowView : public TUpgradeView {
public:
  /// Makes the calling thread, which owns Window and runs the message loop,
  /// the thread that runs the view's calls. Throws std::runtime_error when
  /// the system cannot set that up.
  explicit TWindowView(TMainForm &Window);

  void ShowFileList(const TDownloadItems &Items) override;
  void FileStarted(int32_t Index) override;
  void ShowProgress(int64_t Max, int64_t Position) override;
  void FileDone(int32_t Index) override;
  void ShowPage(TUpgradePage Page) override;
  void ShowResult(const std::string &Text) override;

private:
  // GUI thread: puts the relay's latest report on the bar when it is not
  // shown yet. It takes the relay, not the view: a posted call may outlive
  // the worker, and the view with it.
  static void ShowLatestProgress(TMainForm &Window, TProgressRelay &Relay);

  TMainForm &FWindow;
  std::shared_ptr<TProgressRelay> FProgress = std::make_shared<TProgressRelay>();
};
