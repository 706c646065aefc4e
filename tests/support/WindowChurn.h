// A check asked many times in a row while top-level windows come and go
// above every other in the Z order, as menus, tips and other programs make
// and destroy them all the time. Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

namespace windowchurn {

/// How many of Times calls of Holds answer false while a thread of this
/// process makes and destroys top-level windows.
inline int CountMissesDuringChurn(int Times, const std::function<bool()> &Holds) {
  std::atomic<bool> Stop{false};
  std::thread Churn([&Stop] {
    while (!Stop) {
      HWND Passing = CreateWindowA("STATIC", "passing", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
      DestroyWindow(Passing);
    }
  });
  int Missed = 0;
  for (int I = 0; I < Times; ++I)
    if (!Holds()) ++Missed;
  Stop = true;
  Churn.join();
  return Missed;
}

} // namespace windowchurn
