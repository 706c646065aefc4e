// The one way from the worker to the window: what the worker shows of an
// upgrade as it goes (the window's side is WindowView).
#pragma once

#include <cstdint>
#include <string>

#include "ScriptParser.h"

/// The pages of the upgrade window, in the order the user meets them: the
/// script being fetched, the consent question, the downloads, the outcome.
enum class TUpgradePage : uint8_t { Prepare, Query, Progress, Result };

/// The window as the worker sees it; every call is made on the worker
/// thread. Each call but ShowProgress returns once the window shows what it
/// says, so the worker is never ahead of what the user sees: once the window
/// has gone, the worker goes no further than its next call (it neither closes
/// the caller nor acts for a user who has left). ShowProgress never waits: a
/// transfer does not wait for the window to paint. A failure that the window
/// raises is raised again to the worker.
class TUpgradeView {
public:
  virtual ~TUpgradeView() = default;
  /// One row per download: the file name of its source, "waiting".
  virtual void ShowFileList(const TDownloadItems &Items) = 0;
  /// Row Index reads "downloading" and is scrolled into view.
  virtual void FileStarted(int32_t Index) = 0;
  /// The bar shows Position of the Max bytes of the current transfer.
  virtual void ShowProgress(int64_t Max, int64_t Position) = 0;
  /// The bar shows the file's last report; row Index reads "done".
  virtual void FileDone(int32_t Index) = 0;
  virtual void ShowPage(TUpgradePage Page) = 0;
  /// The result page with Text, after the bar has shown the last report.
  virtual void ShowResult(const std::string &Text) = 0;
};
