// State shared by the upgrade client's units for the whole process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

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

/// The self-replacement record: the new program file and the running one.
/// The worker writes it while the shut-down may read it, so both go through
/// a lock.
class TSelfUpgFiles {
public:
  struct Paths {
    std::string SrcFile; // full path of the new program file
    std::string DstFile; // full path of the running program file
  };
  void Record(const std::string &SrcFile, const std::string &DstFile);
  Paths Get() const;

private:
  mutable std::mutex FLock;
  Paths FPaths;
};
extern TSelfUpgFiles SelfUpgFiles;

/// Status texts of a download row, by index: waiting, downloading, finished.
extern const char *const DnStatusTexts[3];
