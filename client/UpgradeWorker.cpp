#include "UpgradeWorker.h"

#include <windows.h>

#include "AppDirs.h"
#include "CommandLine.h"
#include "ScriptExecutor.h"
#include "ScriptParser.h"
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

TUpgradeThread::TUpgradeThread(std::unique_ptr<TUpgradeView> View, TConsentFlag Confirmed)
    : FView(std::move(View)), FConfirmed(std::move(Confirmed)) {}

// The road of one upgrade; its first failure ends it, with the failure's text
// on the result page.
void TUpgradeThread::Execute() {
  try {
    DownloadScript();
    ProcessScript();
  } catch (const std::exception &E) {
    // Once the user has left there is no window to show it on, and the end
    // of the program waits for this thread.
    if (!StopRequested()) FView->ShowResult(E.what());
    return;
  }
  DeleteFileA(GetScriptFile().c_str());
  if (*FConfirmed) FView->ShowResult(UpgradeDone);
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
  FView->ShowFileList(Parser.Result().Downloads);
  // Declared after the parser, so freed first: it borrows the parser's result.
  TScriptExecutor Executor(Parser.Result());
  Executor.OnFileBegin = [this](int32_t Index) { FView->FileStarted(Index); };
  Executor.OnFileEnd = [this](int32_t Index) { FView->FileDone(Index); };
  Executor.OnProgress = [this](int64_t Max, int64_t Position) {
    FView->ShowProgress(Max, Position);
  };
  Executor.RequireHttps = IsHttpsUrl(CmdParams.ScriptURL);
  // Closing the window stops a transfer at its next piece (its temporary file
  // deleted, no file moved or begun) or ends the pause between attempts.
  Executor.StopRequested = [this] { return StopRequested(); };
  Executor.CheckVersion();
  FView->ShowPage(TUpgradePage::Query);
  if (WaitForConfirm()) {
    FView->ShowPage(TUpgradePage::Progress);
    Executor.Execute();
  }
}

bool TUpgradeThread::WaitForConfirm() {
  while (!StopRequested() && !*FConfirmed)
    Sleep(ConfirmPollMs);
  return *FConfirmed;
}
