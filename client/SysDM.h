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

  /// When a self-replacement was recorded and both its files exist: writes
  /// "bvcopy.bat" into the program's directory and starts it minimised with
  /// the new file, the program file and itself as parameters. Raises the
  /// failure to write the batch (the batch is then not started).
  void StartSelfUpgrade();

  void Create() override { DataModuleCreate(); }
  void Destroy() override { DataModuleDestroy(); }

private:
  void DataModuleCreate();
  void DataModuleDestroy();
};

extern TSysDataModule *SysDataModule;

/// Writes the self-replacement batch (eight lines, CR LF after each) to
/// FileName, replacing a file of that name; raises when it cannot be created
/// or written.
void WriteSelfUpgBatch(const std::string &FileName);

/// The program's directory followed by "Upgrade\".
std::string GetUpgradeDir();
/// GetUpgradeDir followed by "Script.bvs", where the update script is kept.
std::string GetScriptFile();
