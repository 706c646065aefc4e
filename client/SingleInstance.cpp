#include "SingleInstance.h"

#include <windows.h>

#include <cstdlib>

namespace {
// The first top-level window, in Z order, whose property carries its own
// handle: the running instance's main window.
HWND FindInstanceWindow() {
  for (HWND Wnd = GetWindow(GetDesktopWindow(), GW_CHILD); Wnd && IsWindow(Wnd);
       Wnd = GetWindow(Wnd, GW_HWNDNEXT)) {
    if (GetPropA(Wnd, InstanceName) == Wnd) return Wnd;
  }
  return nullptr;
}
} // namespace

void CheckSingleInstance() {
  // The marker lives until this process ends: its handle is never closed.
  CreateMutexA(nullptr, FALSE, InstanceName);
  if (GetLastError() != ERROR_ALREADY_EXISTS) return;

  if (HWND Wnd = FindInstanceWindow()) {
    SetForegroundWindow(Wnd);
    PostMessageA(Wnd, WM_ACTIVATEINSTANCE, 0, 0);
  }
  std::exit(0);
}
