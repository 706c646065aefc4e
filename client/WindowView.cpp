#include "WindowView.h"

#include <windows.h>

#include "UpgradeWindow.h"
#include "platform/Synchronize.h"

TWindowView::TWindowView(TMainForm &Window) : FWindow(Window) { InitSynchronize(); }

void TWindowView::ShowFileList(const TDownloadItems &Items) {
  Synchronize([&] { FWindow.FillDownloadList(Items); });
}

void TWindowView::FileStarted(int32_t Index) {
  Synchronize([&] { FWindow.SetItemStatus(Index, TDownloadStatus::Downloading); });
}

void TWindowView::ShowProgress(int64_t Max, int64_t Position) {
  if (!FProgress->Store(Max, Position, GetTickCount64())) return;
  // The window outlives every posted call: they run only while its loop runs.
  PostToGui([&Window = FWindow, Relay = FProgress] { ShowLatestProgress(Window, *Relay); });
}

void TWindowView::FileDone(int32_t Index) {
  Synchronize([&] {
    ShowLatestProgress(FWindow, *FProgress); // the file's last report, which the pace held back
    FWindow.SetItemStatus(Index, TDownloadStatus::Done);
  });
}

void TWindowView::ShowPage(TUpgradePage Page) {
  Synchronize([&] { FWindow.SetPage(Page); });
}

void TWindowView::ShowResult(const std::string &Text) {
  Synchronize([&] {
    ShowLatestProgress(FWindow, *FProgress); // the last transfer's last report, if held back
    FWindow.ShowResult(Text);
  });
}

void TWindowView::ShowLatestProgress(TMainForm &Window, TProgressRelay &Relay) {
  TProgressRelay::TReport Report;
  if (!Relay.Take(Report)) return;
  std::pair<int32_t, int32_t> Bar = ScaleProgress(Report.Max, Report.Position);
  Window.ProgressBar.SetMax(Bar.first);
  Window.ProgressBar.SetPosition(Bar.second);
}
