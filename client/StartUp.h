// The start-up data module: its create handler reads the command line, sets
// the title and opens the upgrade window, whose creation starts the worker
// tied here, or refuses to run; its destroy handler, the last step of the
// program's end, gives the worker its grace and starts the self-replacement.
#pragma once

#include "platform/Application.h"

class TMainForm;

/// Ties a new upgrade worker to Window and starts it: the worker shows its
/// way through the window's view, and the window's consent reaches it through
/// a flag they share, so a consent after the worker has ended changes
/// nothing. Run by the window's creation. Throws Exception when the system
/// cannot create the thread.
void StartUpgradeWorker(TMainForm &Window);

class TSysDataModule : public TComponent {
public:
  void Create() override { DataModuleCreate(); }
  void Destroy() override { DataModuleDestroy(); }

private:
  void DataModuleCreate();
  void DataModuleDestroy();
};

extern TSysDataModule *SysDataModule;
