// Entry of the upgrade program.
#include <windows.h>

#include "PrjMisc.h"
#include "SysDM.h"
#include "platform/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CheckSingleInstance();
  Application.CreateForm(SysDataModule);
  Application.Run();
  // The main window goes first; the data module's end gives the worker its
  // grace before it decides the self-replacement.
  Application.Finish();
  // A worker still running (one blocked in a synchronised call never ends)
  // ends with the process rather than outlive the globals it reads.
  ExitProcess(0);
}
