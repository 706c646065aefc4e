// The start-up data module: its create handler reads the command line, sets
// the title and opens the upgrade window, or refuses to run; its destroy
// handler, the last step of the program's end, gives the worker its grace
// and starts the self-replacement.
#pragma once

#include "platform/Application.h"

class TSysDataModule : public TComponent {
public:
  void Create() override { DataModuleCreate(); }
  void Destroy() override { DataModuleDestroy(); }

private:
  void DataModuleCreate();
  void DataModuleDestroy();
};

extern TSysDataModule *SysDataModule;
