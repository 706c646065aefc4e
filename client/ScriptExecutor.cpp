#include "ScriptExecutor.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "Global.h"
#include "PubUtils.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

// ---- Version gate, close request, file actions and the follow-up command ----

namespace {
const char *const UpToDateText = "当前版本已是最高版本，无需升级。";
const char *const NotSupportedText =
    "对不起，当前版本太旧，已无法在线升级。请登录官方网站下载最新版本。";
const char *const ReplaceFailedText = "无法覆盖文件，请退出旧版程序。";
const char *const AddFailedText = "复制文件失败。";
const char *const DeleteFailedText = "删除文件失败，请退出旧版程序。";

constexpr int WaitCloseChecks = 15;
constexpr DWORD WaitClosePauseMs = 200;
// A caller whose window procedure never returns must not hold the upgrade
// forever: after this bound the wait and the termination follow as usual.
constexpr UINT CloseSendTimeoutMs = 10000;
constexpr DWORD KillAccess = 0x1F0FFF; // PROCESS_ALL_ACCESS of the NT 4 / 2000 headers
constexpr int32_t StartShowCmd = SW_SHOW;
constexpr DWORD MoveReplaceFlags =
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
constexpr DWORD ClearedDeleteAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Whether Windows is of the NT family, as the system reports it at start-up.
bool QueryNTPlatform() {
  OSVERSIONINFOA Info{};
  Info.dwOSVersionInfoSize = sizeof(Info);
  return GetVersionExA(&Info) && Info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
const bool IsNTPlatform = QueryNTPlatform();

struct HandleCloser {
  void operator()(HANDLE H) const { CloseHandle(H); }
};
using TOwnedHandle = std::unique_ptr<void, HandleCloser>;

HWND ToWindow(int32_t Wnd) { return HWND(intptr_t(Wnd)); }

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

void ReplaceFileAction(TScriptExecutor &Executor, const TActionItem &Action) {
  ForceFileDirectory(Action.Param2);
  // The running program's own file is replaced after it has exited.
  if (Executor.IsSelfFile(Action.Param1, Action.Param2)) return;
  if (!MoveFileReplace(Action.Param1, Action.Param2)) throw Exception(ReplaceFailedText);
}

void AddFileAction(const TActionItem &Action) {
  if (FileExists(Action.Param2)) return;
  ForceFileDirectory(Action.Param2);
  if (!MoveFileReplace(Action.Param1, Action.Param2)) throw Exception(AddFailedText);
}

void DeleteFileAction(const TActionItem &Action) {
  const char *Name = Action.Param1.c_str();
  DWORD Attr = GetFileAttributesA(Name);
  if (Attr != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(Name, Attr & ~ClearedDeleteAttributes);
  if (!DeleteFileA(Name)) throw Exception(DeleteFailedText);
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

void TScriptExecutor::CloseCaller() {
  HWND Wnd = ToWindow(CmdParams.WndHandle);
  // A handle that names no window is not sent to: that keeps HWND_BROADCAST
  // from asking every window on the desktop to close.
  if (IsWindow(Wnd)) {
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutA(Wnd, UINT(CmdParams.CloseMsg), 0, 0, SMTO_NORMAL, CloseSendTimeoutMs,
                        &Ignored);
  }
  if (!WaitWindowClosed(CmdParams.WndHandle)) KillProcess(CmdParams.ProcessID);
}

void TScriptExecutor::DoActions() {
  for (const TActionItem &Action : FScript.Actions) {
    switch (Action.Kind) {
    case akExecute:
      ShellExec(Action.Param1, "", "", StartShowCmd);
      break;
    case akReplace:
      ReplaceFileAction(*this, Action);
      break;
    case akAdd:
      AddFileAction(Action);
      break;
    case akDelete:
      DeleteFileAction(Action);
      break;
    default:
      break;
    }
  }
}

void TScriptExecutor::RunCommand() {
  if (!FScript.RunCmd.empty()) ShellExec(FScript.RunCmd, "", "", StartShowCmd);
}

bool TScriptExecutor::IsSelfFile(const std::string &Src, const std::string &Dst) {
  std::string FullDst = GetFullPath(Dst);
  // A path the system cannot make full never counts as the program's file.
  if (FullDst.empty() || !SameText(FullDst, GetFullPath(Application.ExeName()))) return false;
  SelfUpgFiles.Record(GetFullPath(Src), FullDst);
  return true;
}

bool MoveFileReplace(const std::string &Src, const std::string &Dst) {
  if (IsNTPlatform) return MoveFileExA(Src.c_str(), Dst.c_str(), MoveReplaceFlags);
  if (MoveFileA(Src.c_str(), Dst.c_str())) return true;
  if (!CopyFileA(Src.c_str(), Dst.c_str(), FALSE)) return false;
  DeleteFileA(Src.c_str());
  return true;
}

bool WindowExists(int32_t Wnd) {
  HWND Target = ToWindow(Wnd);
  for (HWND Current = GetWindow(GetDesktopWindow(), GW_CHILD); IsWindow(Current);
       Current = GetWindow(Current, GW_HWNDNEXT))
    if (Current == Target) return true;
  return false;
}

bool WaitWindowClosed(int32_t Wnd) {
  for (int Check = 0; Check < WaitCloseChecks; ++Check) {
    if (!WindowExists(Wnd)) return true;
    Sleep(WaitClosePauseMs);
  }
  return false;
}

void KillProcess(int32_t PID) {
  TOwnedHandle Process(OpenProcess(KillAccess, TRUE, DWORD(PID)));
  if (!Process) return;
  // A running process reports STILL_ACTIVE (259), which becomes its exit code.
  DWORD ExitCode = 0;
  GetExitCodeProcess(Process.get(), &ExitCode);
  TerminateProcess(Process.get(), ExitCode);
}

// ---- End of the version gate, close request and actions ----
