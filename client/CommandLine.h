// The six values that a caller passes on the command line, and the title
// they give the program. Portable: splitting the raw command line is
// platform/CmdLine's job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The six command-line values; filled once at start-up (only when there are
/// exactly six), read only afterwards.
struct TCmdParams {
  std::string ScriptURL; // 1: URL of the update script
  std::string Version;   // 2: the caller's current version
  std::string AppName;   // 3: the caller's display name
  int32_t WndHandle = 0; // 4: the caller's main window
  int32_t CloseMsg = 0;  // 5: message that asks that window to close
  int32_t ProcessID = 0; // 6: the caller's process id
};
extern TCmdParams CmdParams;

/// Fills CmdParams from Values (the values after the program's name) when
/// there are exactly six; returns whether it did. Values 4 to 6 that do not
/// convert become 0.
bool ReadCmdParams(const std::vector<std::string> &Values);

/// The title rule: "Brelvik", or "Brelvik - <AppName>" when AppName is set.
std::string TitleFor(const std::string &AppName);
