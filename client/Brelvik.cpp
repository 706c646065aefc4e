// Entry of the upgrade program.
#include <windows.h>

#include "PrjMisc.h"
#include "SysDM.h"
#include "platform/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CheckSingleInstance();
  Application.CreateForm(SysDataModule);
  Application.Run();
  Application.Finish();
  // The worker thread is not waited for and may still run: end the process
  // here rather than destroy the globals it reads under it.
  ExitProcess(0);
}
