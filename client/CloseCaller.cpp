#include "CloseCaller.h"

#include <windows.h>

#include "platform/Win32.h"

namespace {
constexpr int WaitCloseChecks = 15;
constexpr DWORD WaitClosePauseMs = 200;
// The wait for the caller's end is cut into slices, so that a user who
// leaves meanwhile is noticed within one.
constexpr DWORD CallerEndSliceMs = 100;
constexpr DWORD KillAccess = 0x1F0FFF; // PROCESS_ALL_ACCESS of the NT 4 / 2000 headers

HWND ToWindow(int32_t Wnd) { return HWND(intptr_t(Wnd)); }

// The sixth value is trusted only for the process that owns the caller's
// window, and never for this program itself.
bool OwnsCallerWindow(int32_t PID, int32_t Wnd) {
  DWORD Owner = 0;
  if (!GetWindowThreadProcessId(ToWindow(Wnd), &Owner)) return false;
  return Owner == DWORD(PID) && Owner != GetCurrentProcessId();
}

// Waits for the process to end, at most CallerEndWaitMs; a stop ends the
// wait early.
void WaitProcessEnded(HANDLE Process, const TCloseStopTest &StopRequested) {
  for (DWORD Waited = 0; Waited < CallerEndWaitMs; Waited += CallerEndSliceMs) {
    if (WaitForSingleObject(Process, CallerEndSliceMs) != WAIT_TIMEOUT) return;
    if (StopRequested()) return;
  }
}
} // namespace

bool CloseCaller(int32_t Wnd, int32_t CloseMsg, int32_t ProcessID,
                 const TCloseStopTest &StopRequested) {
  if (StopRequested()) return false;
  // Taken while the window stands: a window that has gone names no owner.
  // Only a top-level window closes the caller (a child window never counts
  // as standing). The handle also keeps the process id from passing to
  // another process.
  bool Owned = WindowExists(Wnd) && OwnsCallerWindow(ProcessID, Wnd);
  THandle Caller(Owned ? OpenProcess(SYNCHRONIZE, FALSE, DWORD(ProcessID)) : nullptr);
  // A handle that names no window is not sent to: that keeps HWND_BROADCAST
  // from asking every window on the desktop to close. The send has no time
  // limit: a caller may ask its user whether to save, and is never cut short
  // while it closes.
  if (IsWindow(ToWindow(Wnd))) SendMessageA(ToWindow(Wnd), UINT(CloseMsg), 0, 0);
  if (StopRequested()) return false;
  bool Closed = WaitWindowClosed(Wnd, StopRequested);
  if (StopRequested()) return false;
  if (!Closed && Owned) KillProcess(ProcessID);
  // Until its process has ended, the caller's files may still be held.
  if (Caller) WaitProcessEnded(Caller.Get(), StopRequested);
  return !StopRequested();
}

bool WindowExists(int32_t Wnd) {
  // Asked of the window itself: a walk down the Z order ends early whenever a
  // window above it goes meanwhile, and so reports a standing window as gone.
  HWND Target = ToWindow(Wnd);
  return Target && IsWindow(Target) && GetAncestor(Target, GA_PARENT) == GetDesktopWindow();
}

bool WaitWindowClosed(int32_t Wnd, const TCloseStopTest &StopRequested) {
  for (int Check = 0; Check < WaitCloseChecks; ++Check) {
    if (!WindowExists(Wnd)) return true;
    if (StopRequested()) return false;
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
