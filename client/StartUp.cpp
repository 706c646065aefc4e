#include "StartUp.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "CommandLine.h"
#include "SelfReplacement.h"
#include "UpgradeWindow.h"
#include "UpgradeWorker.h"
#include "WindowView.h"
#include "WorkerThread.h"
#include "platform/Application.h"

TSysDataModule *SysDataModule = nullptr;

void StartUpgradeWorker(TMainForm &Window) {
  auto Confirmed = std::make_shared<std::atomic<bool>>(false);
  Window.OnConsent = [Confirmed] { *Confirmed = true; };
  (new TUpgradeThread(std::make_unique<TWindowView>(Window), Confirmed))->Start();
}

namespace {
constexpr const char *WrongStartText = "此程序必须由其它程序调用执行。";
// A worker that saw the end in its consent wait deletes the script file
// within its 100 ms poll; one in a transfer stops at its next received piece
// and deletes its temporary file; one still performing the actions may
// record a replacement of this program. It gets this long before the record
// is read and the process ends (a transfer that has received nothing for
// that long leaves its temporary file to the next download of its target).
constexpr unsigned ShutdownGraceMs = 1000;
} // namespace

void TSysDataModule::DataModuleCreate() {
  std::vector<std::string> Values;
  for (int I = 1; I <= Application.ParamCount(); ++I)
    Values.push_back(Application.ParamStr(I));
  bool Started = ReadCmdParams(Values);
  Application.SetTitle(TitleFor(CmdParams.AppName));
  if (Started) {
    Application.CreateForm(MainForm, StartUpgradeWorker);
  } else {
    Application.MessageBox(WrongStartText, MB_ICONINFORMATION);
  }
}

void TSysDataModule::DataModuleDestroy() {
  ThreadList.WaitForEmpty(ShutdownGraceMs);
  StartSelfUpgrade();
}
