// Replacing the program's own file: a REPLACE action that names it only
// records the two paths (IsSelfFile); when the program ends, a batch file
// puts the new file in its place once the old one's process has gone.
// Windows only.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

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

/// True when Dst is the running program's own file; both paths are then
/// recorded, in full, in SelfUpgFiles.
bool IsSelfFile(const std::string &Src, const std::string &Dst);

/// When a self-replacement was recorded, its new file exists and is not the
/// program file itself: writes "bvcopy.bat" and starts it minimised, without
/// arguments, as BatchLaunchFor says. Raises the failure to write the batch
/// (the batch is then not started).
void StartSelfUpgrade();

/// Where the batch is written and how it is started.
struct TBatchLaunch {
  std::string BatchFile;   // "bvcopy.bat" in the working directory
  std::string WorkingDir;  // the directory cmd starts in
  std::string CommandLine; // of cmd.exe: the batch by its bare name
};
/// The batch's place and start for the program directory ProgramDir, TempDir
/// being the directory for temporary files (both end in a backslash): the
/// program's directory, unless it is on a network share (\\server\share\...),
/// which cmd refuses as its current directory: then TempDir (when known).
/// The command line holds no path.
TBatchLaunch BatchLaunchFor(const std::string &ProgramDir, const std::string &TempDir);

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
