#include "UpgradeThread.h"

#include <windows.h>

#include <limits>

#include "Global.h"
#include "MainFrm.h"
#include "SysDM.h"
#include "platform/SysUtils.h"

namespace {
constexpr DWORD ConfirmPollMs = 100;
constexpr const char *ScriptDownloadFailed =
    "下载升级脚本文件失败。网络未连通，或升级文件未准备就绪。";
constexpr const char *ScriptError = "脚本中出现错误。";
constexpr const char *UpgradeDone = "升级完毕。";
} // namespace

std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position) {
  constexpr int64_t BarLimit = std::numeric_limits<int32_t>::max();
  if (Max <= BarLimit && Position <= BarLimit && Position >= std::numeric_limits<int32_t>::min())
    return {int32_t(Max), int32_t(Position)};
  int64_t Largest = Max > Position ? Max : Position;
  int64_t Divisor = Largest / BarLimit + 1;
  return {int32_t(Max / Divisor), int32_t(Position / Divisor)};
}

TUpgradeThread::TUpgradeThread() : TSafeThread(true) {}

void TUpgradeThread::Execute() {
  try {
    DownloadScript();
  } catch (const Exception &E) {
    FResultMsg = E.Message();
    Sync([this] { SyncShowResult(); });
    return;
  }
  try {
    ProcessScript();
  } catch (const Exception &E) {
    FResultMsg = E.Message();
    Sync([this] { SyncShowResult(); });
    return;
  }
  DeleteFileA(GetScriptFile().c_str());
  if (FConfirmed) {
    FResultMsg = UpgradeDone;
    Sync([this] { SyncShowResult(); });
  }
}

void TUpgradeThread::DownloadScript() { throw Exception(ScriptDownloadFailed); }

void TUpgradeThread::ProcessScript() { throw Exception(ScriptError); }

bool TUpgradeThread::WaitForConfirm() {
  while (!StopRequested() && !FConfirmed)
    Sleep(ConfirmPollMs);
  return FConfirmed;
}

void TUpgradeThread::SyncSetPage(int32_t Param) { MainForm->SetPage(uint8_t(Param)); }

void TUpgradeThread::SyncShowResult() { MainForm->ShowResult(FResultMsg); }

void TUpgradeThread::SyncProgress() {
  std::pair<int32_t, int32_t> Bar = ScaleProgress(FProgressMax, FProgressPos);
  MainForm->ProgressBar.SetMax(Bar.first);
  MainForm->ProgressBar.SetPosition(Bar.second);
}

void TUpgradeThread::SyncItemBegin(int32_t Param) { MainForm->SetItemStatus(Param, 1); }

void TUpgradeThread::SyncItemEnd(int32_t Param) { MainForm->SetItemStatus(Param, 2); }

void TUpgradeThread::ExecutorFileBegin(void *, int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemBegin(P); });
}

void TUpgradeThread::ExecutorFileEnd(void *, int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemEnd(P); });
}

void TUpgradeThread::ExecutorProgress(void *, int64_t Max, int64_t Position) {
  FProgressMax = Max;
  FProgressPos = Position;
  Sync([this] { SyncProgress(); });
}
