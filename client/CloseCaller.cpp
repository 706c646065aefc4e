#include "CloseCaller.h"

#include <windows.h>

#include "platform/Win32.h"

namespace {
constexpr int WaitCloseChecks = 15;
constexpr DWORD WaitClosePauseMs = 200;
// A caller whose window procedure never returns must not hold the upgrade
// forever: after this bound the wait and the termination follow as usual.
constexpr UINT CloseSendTimeoutMs = 10000;
constexpr DWORD KillAccess = 0x1F0FFF; // PROCESS_ALL_ACCESS of the NT 4 / 2000 headers

HWND ToWindow(int32_t Wnd) { return HWND(intptr_t(Wnd)); }

// The sixth value is trusted only for the process that owns the caller's
// window, and never for this program itself.
bool OwnsCallerWindow(int32_t PID, int32_t Wnd) {
  DWORD Owner = 0;
  if (!GetWindowThreadProcessId(ToWindow(Wnd), &Owner)) return false;
  return Owner == DWORD(PID) && Owner != GetCurrentProcessId();
}
} // namespace

void CloseCaller(int32_t Wnd, int32_t CloseMsg, int32_t ProcessID) {
  // A handle that names no window is not sent to: that keeps HWND_BROADCAST
  // from asking every window on the desktop to close.
  if (IsWindow(ToWindow(Wnd))) {
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutA(ToWindow(Wnd), UINT(CloseMsg), 0, 0, SMTO_NORMAL, CloseSendTimeoutMs,
                        &Ignored);
  }
  if (!WaitWindowClosed(Wnd) && OwnsCallerWindow(ProcessID, Wnd)) KillProcess(ProcessID);
}

bool WindowExists(int32_t Wnd) {
  // Asked of the window itself: a walk down the Z order ends early whenever a
  // window above it goes meanwhile, and so reports a standing window as gone.
  HWND Target = ToWindow(Wnd);
  return Target && IsWindow(Target) && GetAncestor(Target, GA_PARENT) == GetDesktopWindow();
}

bool WaitWindowClosed(int32_t Wnd) {
  for (int Check = 0; Check < WaitCloseChecks; ++Check) {
    if (!WindowExists(Wnd)) return true;
    Sleep(WaitClosePauseMs);
  }
  return false;
}

void KillProcess(int32_t PID) {
  THandle Process(OpenProcess(KillAccess, TRUE, DWORD(PID)));
  if (!Process) return;
  // A running process reports STILL_ACTIVE (259), which becomes its exit code.
  DWORD ExitCode = 0;
  GetExitCodeProcess(Process.Get(), &ExitCode);
  TerminateProcess(Process.Get(), ExitCode);
}
