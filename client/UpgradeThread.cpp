#include "UpgradeThread.h"

#include <windows.h>

#include <limits>

#include "Global.h"
#include "MainFrm.h"
#include "ScriptExecutor.h"
#include "ScriptParser.h"
#include "SysDM.h"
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

// A file handle closed when the scope ends.
class THandle {
public:
  explicit THandle(HANDLE H) : FHandle(H) {}
  ~THandle() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  THandle(const THandle &) = delete;
  THandle &operator=(const THandle &) = delete;
  HANDLE Get() const { return FHandle; }

private:
  HANDLE FHandle;
};

// Writes Data as the file FileName: a new file, or an existing one truncated
// and rewritten. Raises Exception when it cannot.
void SaveToFile(const std::string &FileName, const std::string &Data) {
  THandle File(CreateFileA(FileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (File.Get() == INVALID_HANDLE_VALUE) throw Exception("Cannot create file " + FileName);
  DWORD Written = 0;
  if (!Data.empty() &&
      (!WriteFile(File.Get(), Data.data(), DWORD(Data.size()), &Written, nullptr) ||
       Written != Data.size()))
    throw Exception("Cannot write file " + FileName);
}
} // namespace

std::pair<int32_t, int32_t> ScaleProgress(int64_t Max, int64_t Position) {
  constexpr int64_t BarLimit = std::numeric_limits<int32_t>::max();
  if (Max <= BarLimit && Position <= BarLimit && Position >= std::numeric_limits<int32_t>::min())
    return {int32_t(Max), int32_t(Position)};
  int64_t Largest = Max > Position ? Max : Position;
  int64_t Divisor = Largest / BarLimit + 1;
  return {int32_t(Max / Divisor), int32_t(Position / Divisor)};
}

bool TProgressRelay::Store(int64_t Max, int64_t Position, uint64_t NowMs) {
  std::lock_guard<std::mutex> Guard(FLock);
  FLatest = {Max, Position};
  FUnshown = true;
  // A waiting call shows this report too; a fresh one only after the interval.
  if (FCallWaiting || (FPostedOnce && NowMs - FLastPostMs < IntervalMs)) return false;
  FCallWaiting = FPostedOnce = true;
  FLastPostMs = NowMs;
  return true;
}

bool TProgressRelay::Take(TReport &Report) {
  std::lock_guard<std::mutex> Guard(FLock);
  FCallWaiting = false;
  if (!FUnshown) return false;
  FUnshown = false;
  Report = FLatest;
  return true;
}

TUpgradeThread::TUpgradeThread() : TSafeThread(true) {}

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
    SaveToFile(GetScriptFile(), Body);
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
  Executor.OnFileBegin = [this](void *Sender, int32_t Index) { ExecutorFileBegin(Sender, Index); };
  Executor.OnFileEnd = [this](void *Sender, int32_t Index) { ExecutorFileEnd(Sender, Index); };
  Executor.OnProgress = [this](void *Sender, int64_t Max, int64_t Position) {
    ExecutorProgress(Sender, Max, Position);
  };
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

void TUpgradeThread::ExecutorFileBegin(void *, int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemBegin(P); });
}

void TUpgradeThread::ExecutorFileEnd(void *, int32_t Index) {
  SyncCall(Index, [this](int32_t P) { SyncItemEnd(P); });
}

void TUpgradeThread::ExecutorProgress(void *, int64_t Max, int64_t Position) {
  if (FProgress->Store(Max, Position, GetTickCount64()))
    Post([Relay = FProgress] { SyncProgress(*Relay); });
}
