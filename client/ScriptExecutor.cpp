#include "ScriptExecutor.h"

#include <windows.h>

#include <algorithm>

#include "CloseCaller.h"
#include "CommandLine.h"
#include "FileActions.h"
#include "platform/SysUtils.h"

namespace {
const char *const UpToDateText = "当前版本已是最高版本，无需升级。";
const char *const NotSupportedText =
    "对不起，当前版本太旧，已无法在线升级。请登录官方网站下载最新版本。";
const char *const CallerCloseStoppedText = "The window was closed while the caller was closing";

// Byte order: unsigned bytes from the first, a prefix sorts first.
bool SortsBelow(const std::string &A, const std::string &B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return static_cast<unsigned char>(X) < static_cast<unsigned char>(Y);
  });
}

// Equality of the user's locale with letter case ignored.
bool SameVersionText(const std::string &A, const std::string &B) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), int(A.size()), B.data(),
                        int(B.size())) == CSTR_EQUAL;
}
} // namespace

void TScriptExecutor::CheckVersion() {
  if (!SortsBelow(CmdParams.Version, FScript.Version)) throw Exception(UpToDateText);
  const TStringList &Supports = FScript.Supports;
  if (std::none_of(Supports.begin(), Supports.end(),
                   [](const std::string &S) { return SameVersionText(S, CmdParams.Version); }))
    throw Exception(NotSupportedText);
  // Set once the gate is passed, so a failed check is never skipped later.
  FVersionChecked = true;
}

void TScriptExecutor::Execute() {
  if (!FVersionChecked) CheckVersion();
  DownloadFiles();
  // A user who left while the caller was closing ends the run there: nothing
  // more is done to the caller or to its files.
  if (!CloseCaller()) throw ECallerCloseStopped(CallerCloseStoppedText);
  DoActions();
  RunCommand();
}

void TScriptExecutor::DownloadFiles() { ::DownloadFiles(FScript.Downloads, *this); }

bool TScriptExecutor::CloseCaller() {
  return ::CloseCaller(CmdParams.WndHandle, CmdParams.CloseMsg, CmdParams.ProcessID, StopRequested);
}

void TScriptExecutor::DoActions() { ::DoActions(FScript.Actions); }

void TScriptExecutor::RunCommand() {
  if (!FScript.RunCmd.empty()) ShellExec(FScript.RunCmd);
}
