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

  /// When a self-replacement was recorded, its new file exists and is not
  /// the program file itself: writes "bvcopy.bat" into the program's
  /// directory and starts it minimised from there, without arguments.
  /// Raises the failure to write the batch (the batch is then not started).
  void StartSelfUpgrade();

  void Create() override { DataModuleCreate(); }
  void Destroy() override { DataModuleDestroy(); }

private:
  void DataModuleCreate();
  void DataModuleDestroy();
};

extern TSysDataModule *SysDataModule;

/// Writes the self-replacement batch to FileName, replacing a file of that
/// name: it copies NewFile beside ProgramFile, moves the copy over
/// ProgramFile once that can be done (trying about once a second for about
/// a minute), then deletes NewFile, and at the end itself; when the time is
/// up or the copy fails, ProgramFile and NewFile stay as they were. The paths
/// stand in the text as BatchQuotedPath gives them. Raises when the file
/// cannot be created or written, or a path cannot be written in the
/// console's code page.
void WriteSelfUpgBatch(const std::string &FileName, const std::string &NewFile,
                       const std::string &ProgramFile);

/// Text converted from one code page to another; raises Exception when a
/// character has no place in the second.
std::string ConvertCodePage(const std::string &Text, unsigned FromCodePage, unsigned ToCodePage);

/// A path as the batch's text: converted from the system's code page to the
/// console's, in which cmd reads a batch file, with every "%" doubled (cmd
/// reads "%%" as one "%" and expands nothing), in double quotes (which keep
/// "&", "^", "(", ")" and blanks plain). Raises as ConvertCodePage does.
std::string BatchQuotedPath(const std::string &Path, unsigned FromCodePage = GetACP(),
                            unsigned ConsoleCodePage = GetOEMCP());

/// The program's directory followed by "Upgrade\".
std::string GetUpgradeDir();
/// GetUpgradeDir followed by "Script.bvs", where the update script is kept.
std::string GetScriptFile();
