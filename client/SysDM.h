// The start-up data module: reads the command line, sets the title, creates
// the main window or refuses to run; at the end it starts the
// self-replacement.
#pragma once

#include <string>
#include <vector>

#include "platform/Application.h"

class TSysDataModule : public TComponent {
public:
  /// Fills CmdParams from Values (the values after the program's name) when
  /// there are exactly six; returns whether it did. Values 4 to 6 that do
  /// not convert become 0.
  static bool ReadCmdParams(const std::vector<std::string> &Values);

  /// The title rule: "Brelvik", or "Brelvik - <AppName>" when AppName is set.
  static std::string TitleFor(const std::string &AppName);

  void Create() override { DataModuleCreate(); }
  void Destroy() override { DataModuleDestroy(); }

private:
  void DataModuleCreate();
  void DataModuleDestroy();
};

extern TSysDataModule *SysDataModule;

/// The program's directory followed by "Upgrade\".
std::string GetUpgradeDir();
/// GetUpgradeDir followed by "Script.bvs", where the update script is kept.
std::string GetScriptFile();
