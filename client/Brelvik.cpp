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
  return 0;
}
