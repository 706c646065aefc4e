// The upgrade program, from start to end: the single-instance guard; the
// start-up module, which reads the command line and opens the upgrade window
// (whose worker fetches, asks, downloads, closes the caller and acts); the
// message loop until the window closes; the end, which closes the window
// first and then starts the self-replacement.
#include <windows.h>

#include "SingleInstance.h"
#include "StartUp.h"
#include "platform/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CheckSingleInstance();
  Application.CreateForm(SysDataModule);
  Application.Run();
  // The window goes first; the start-up module's end gives the worker its
  // grace before it decides the self-replacement.
  Application.Finish();
  // A worker still running (one that waits on the window after its loop has
  // ended never returns) ends with the process rather than outlive the
  // globals it reads.
  ExitProcess(0);
}
