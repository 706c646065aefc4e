#include "UpgradeWorker.h"

#include <windows.h>

#include "AppDirs.h"
#include "CommandLine.h"
#include "ScriptExecutor.h"
#include "ScriptParser.h"
#include "UpgradeWindow.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/SysUtils.h"

namespace {
constexpr DWORD ConfirmPollMs = 100;
// No script comes near this; a server that sends more is not sending one.
constexpr size_t MaxScriptBytes = 16 << 20;
constexpr const char *ScriptDownloadFailed =
    "下载升级脚本文件失败。网络未连通，或升级文件未准备就绪。";
constexpr const char *ScriptError = "脚本中出现错误。";
constexpr const char *UpgradeDone = "升级完毕。";
} // namespace

TUpgradeThread::TUpgradeThread() = default;

void TUpgradeThread::Execute() {
  try {
    DownloadScript();
  } catch (const std::exception &E) {
    FResultMsg = E.what();
    Sync([this] { SyncShowResult(); });
    return;
  }
  try {
    ProcessScript();
  } catch (const std::exception &E) {
    FResultMsg = E.what();
    Sync([this] { SyncShowResult(); });
    return;
  }
  DeleteFileA(GetScriptFile().c_str());
  if (FConfirmed) {
    FResultMsg = UpgradeDone;
    Sync([this] { SyncShowResult(); });
  }
}

void TUpgradeThread::DownloadScript() {
  // Whatever fails, the user sees the one text, and the failure's own text
  // on the line below it; the file is written only once the whole body has
  // arrived.
  try {
    std::string Body;
    {
      THttpClient Http;
      Http.Get(CmdParams.ScriptURL, [&Body](const char *Data, size_t Size) {
        if (Size > MaxScriptBytes - Body.size()) throw Exception("The script is too large");
        Body.append(Data, Size);
      });
    }
    ForceDirectories(ExtractFilePath(GetScriptFile()));
    WriteWholeFile(GetScriptFile(), Body);
  } catch (const std::exception &E) {
    throw Exception(std::string(ScriptDownloadFailed) + "\r\n" + E.what());
  } catch (...) {
    throw Exception(ScriptDownloadFailed);
  }
}

void TUpgradeThread::ProcessScript() {
  TScriptParser Parser(GetScriptFile());
  if (!Parser.Parse()) throw Exception(ScriptError);
  FSyncParser = &Parser;
  SyncCall(0, [this](int32_t P) { SyncFillList(P); });
  // Declared after the parser, so freed first: it borrows the parser's result.
  TScriptExecutor Executor(Parser.Result());
  Executor.OnFileBegin = [this](int32_t Index) { ExecutorFileBegin(Index); };
  Executor.OnFileEnd = [this](int32_t Index) { ExecutorFileEnd(Index); };
  Executor.OnProgress = [this](int64_t Max, int64_t Position) { ExecutorProgress(Max, Position); };
  Executor.RequireHttps = IsHttpsUrl(CmdParams.ScriptURL);
  // Closing the window ends the pause between attempts, and with it the run.
  Executor.StopRequested = [this] { return StopRequested(); };
  Executor.CheckVersion();
  SyncCall(pgQuery, [this](int32_t P) { SyncSetPage(P); });
  if (WaitForConfirm()) {
    SyncCall(pgProgress, [this](int32_t P) { SyncSetPage(P); });
    Executor.Execute();
  }
}

bool TUpgradeThread::WaitForConfirm() {
  while (!StopRequested() && !FConfirmed)
    Sleep(ConfirmPollMs);
  return FConfirmed;
}

void TUpgradeThread::SyncFillList(int32_t) {
  MainForm->FillDownloadList(FSyncParser->Result().Downloads);
}

void TUpgradeThread::SyncSetPage(int32_t Param) { MainForm->SetPage(uint8_t(Param)); }

void TUpgradeThread::SyncShowResult() {
  SyncProgress(*FProgress); // the last transfer's last report, if held back
  MainForm->ShowResult(FResultMsg);
}

void TUpgradeThread::SyncProgress(TProgressRelay &Relay) {
  TProgressRelay::TReport Report;
  if (!Relay.Take(Report)) return;
  std::pair<int32_t, int32_t> Bar = ScaleProgress(Report.Max, Report.Position);
  MainForm->ProgressBar.SetMax(Bar.first);
  MainForm->ProgressBar.SetPosition(Bar.second);
}

void TUpgradeThread::SyncItemBegin(int32_t Param) { MainForm->SetItemStatus(Param, 1); }

void TUpgradeThread::SyncItemEnd(int32_t Param) {
  SyncProgress(*FProgress); // the file's last report, which the interval held back
  MainForm->SetItemStatus(Param, 2);
}

void TUpgradeThread::ExecutorFileBegin(int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemBegin(P); });
}

void TUpgradeThread::ExecutorFileEnd(int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemEnd(P); });
}

void TUpgradeThread::ExecutorProgress(int64_t Max, int64_t Position) {
  if (FProgress->Store(Max, Position, GetTickCount64()))
    Post([Relay = FProgress] { SyncProgress(*Relay); });
}
