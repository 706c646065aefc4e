// Entry of the upgrade program.
#include <windows.h>

#include "PrjMisc.h"
#include "SysDM.h"
#include "ThreadMgr.h"
#include "platform/Application.h"

namespace {
constexpr unsigned ShutdownGraceMs = 1000;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CheckSingleInstance();
  Application.CreateForm(SysDataModule);
  Application.Run();
  Application.Finish();
  // A worker that saw the end in its consent wait deletes the script file
  // within its 100 ms poll; it gets that long. One blocked in a synchronised
  // call never ends: the process ends under it rather than destroy the
  // globals it reads.
  ThreadList.WaitForEmpty(ShutdownGraceMs);
  ExitProcess(0);
}
