// Where the program keeps its files: its own directory, and the update
// script under it. Windows only.
#pragma once

#include <string>

/// The program's directory followed by SubDir, normalised to end in one
/// backslash.
std::string GetAppDir(const std::string &SubDir);

/// The program's directory followed by "Upgrade\".
std::string GetUpgradeDir();
/// GetUpgradeDir followed by "Script.bvs", where the update script is kept.
std::string GetScriptFile();
