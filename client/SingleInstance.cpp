#include "SingleInstance.h"

#include <cstdlib>

namespace {
BOOL CALLBACK TakeInstanceWindow(HWND Wnd, LPARAM Found) {
  if (GetPropA(Wnd, InstanceName) != Wnd) return TRUE;
  *reinterpret_cast<HWND *>(Found) = Wnd;
  return FALSE; // the first in Z order
}
} // namespace

HWND FindInstanceWindow() {
  // EnumWindows lists the top-level windows, from the top of the Z order, as
  // they stand when it begins: a window that goes meanwhile cannot end the
  // search early, as it ends a walk from window to next window.
  HWND Found = nullptr;
  EnumWindows(TakeInstanceWindow, reinterpret_cast<LPARAM>(&Found));
  return Found;
}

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
