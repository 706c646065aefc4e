#include "SelfReplacement.h"

#include <windows.h>

#include "AppDirs.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"
#include "platform/Win32.h"

TSelfUpgFiles SelfUpgFiles;

namespace {
constexpr const char *SelfUpgBatchName = "bvcopy.bat";
constexpr WORD SelfUpgShowCmd = SW_MINIMIZE;
// The new program is first copied beside the old one under this suffix, so
// that it takes the old one's place by a rename, whole or not at all.
constexpr const char *NewProgramCopySuffix = ".new";
// About a second per try: the pause is two pings of the loopback, one
// second apart.
constexpr int SelfUpgWaitTries = 60;
constexpr const char *SelfUpgPauseArgs = " -n 2 127.0.0.1 >nul";

// A program of the system's directory by its full path: by its bare name cmd
// would look in the program's directory first.
std::string SystemProgram(const char *Name) {
  char System[MAX_PATH];
  UINT Len = GetSystemDirectoryA(System, MAX_PATH);
  if (Len == 0 || Len >= MAX_PATH) throw Exception("Cannot find the system directory");
  return std::string(System, Len) + "\\" + Name;
}

std::string CodePageError(const std::string &Text, unsigned CodePage) {
  return "The path \"" + Text + "\" cannot be written into the batch \"" + SelfUpgBatchName +
         "\": code page " + std::to_string(CodePage) + " lacks one of its characters";
}

// Starts the batch minimised, as BatchLaunchFor says; nothing waits for it.
void StartSelfUpgBatch(const TBatchLaunch &Launch) {
  std::string Interpreter = SystemProgram("cmd.exe");
  std::string CommandLine = Launch.CommandLine;
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  Startup.dwFlags = STARTF_USESHOWWINDOW;
  Startup.wShowWindow = SelfUpgShowCmd;
  PROCESS_INFORMATION Info{};
  if (CreateProcessA(Interpreter.c_str(), &CommandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     Launch.WorkingDir.c_str(), &Startup, &Info)) {
    THandle Thread(Info.hThread), Process(Info.hProcess);
  }
}

// The user's directory for temporary files, with a trailing backslash; empty
// when the system names none.
std::string TempDirectory() {
  char Temp[MAX_PATH + 1];
  DWORD Len = GetTempPathA(sizeof(Temp), Temp);
  return Len == 0 || Len > MAX_PATH ? std::string() : std::string(Temp, Len);
}

bool IsNetworkPath(const std::string &Path) { return Path.compare(0, 2, "\\\\") == 0; }

// The batch's lines as one text, each ended by CR LF.
std::string BatchText(const TStringList &Lines) {
  std::string Text;
  for (const std::string &Line : Lines)
    Text += Line + "\r\n";
  return Text;
}
} // namespace

void TSelfUpgFiles::Record(const std::string &SrcFile, const std::string &DstFile) {
  std::lock_guard<std::mutex> Guard(FLock);
  FPaths = {SrcFile, DstFile};
}

TSelfUpgFiles::Paths TSelfUpgFiles::Get() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FPaths;
}

bool IsSelfFile(const std::string &Src, const std::string &Dst) {
  std::string FullDst = FullPath(Dst);
  // A path the system cannot make full never counts as the program's file.
  if (FullDst.empty() || !SameText(FullDst, FullPath(Application.ExeName()))) return false;
  SelfUpgFiles.Record(FullPath(Src), FullDst);
  return true;
}

void StartSelfUpgrade() {
  TSelfUpgFiles::Paths Files = SelfUpgFiles.Get();
  // Without the new file there is nothing to put in place; a program
  // "replaced" by itself would lose its file when the batch removes the new
  // one.
  if (!FileExists(Files.DstFile) || !FileExists(Files.SrcFile) ||
      SameText(Files.SrcFile, Files.DstFile))
    return;
  TBatchLaunch Launch = BatchLaunchFor(GetAppDir(""), TempDirectory());
  WriteSelfUpgBatch(Launch.BatchFile, Files.SrcFile, Files.DstFile);
  StartSelfUpgBatch(Launch);
}

// The batch is started by its bare name from its own directory: no path
// travels on a command line, where cmd would expand "%" in it (and Wine's
// cmd even what a variable brought in). /d keeps AutoRun commands out, /v:off
// keeps "!" a plain character. cmd takes no directory on a network share
// (\\server\share\...) as its current directory and would start in the
// Windows directory instead: for a program there, the batch goes to the
// directory for temporary files; it names every file by its full path.
TBatchLaunch BatchLaunchFor(const std::string &ProgramDir, const std::string &TempDir) {
  TBatchLaunch Launch;
  Launch.WorkingDir = IsNetworkPath(ProgramDir) && !TempDir.empty() ? TempDir : ProgramDir;
  Launch.BatchFile = Launch.WorkingDir + SelfUpgBatchName;
  Launch.CommandLine = std::string("cmd.exe /d /v:off /c .\\") + SelfUpgBatchName;
  return Launch;
}

std::string ConvertCodePage(const std::string &Text, unsigned FromCodePage, unsigned ToCodePage) {
  if (Text.empty()) return Text;
  int WideLen = MultiByteToWideChar(FromCodePage, 0, Text.data(), int(Text.size()), nullptr, 0);
  std::wstring Wide(size_t(WideLen), L'\0');
  if (WideLen == 0 ||
      !MultiByteToWideChar(FromCodePage, 0, Text.data(), int(Text.size()), &Wide[0], WideLen))
    throw Exception(CodePageError(Text, FromCodePage));
  // UTF-8 has a place for every character and takes no default character.
  bool Utf8 = ToCodePage == CP_UTF8;
  DWORD Flags = Utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL UsedDefault = FALSE;
  BOOL *UsedDefaultOut = Utf8 ? nullptr : &UsedDefault;
  int Len =
      WideCharToMultiByte(ToCodePage, Flags, Wide.data(), WideLen, nullptr, 0, nullptr, nullptr);
  std::string Out(size_t(Len), '\0');
  if (Len == 0 ||
      !WideCharToMultiByte(ToCodePage, Flags, Wide.data(), WideLen, &Out[0], Len, nullptr,
                           UsedDefaultOut) ||
      UsedDefault)
    throw Exception(CodePageError(Text, ToCodePage));
  return Out;
}

std::string BatchQuotedPath(const std::string &Path, unsigned FromCodePage,
                            unsigned ConsoleCodePage) {
  std::string Quoted = "\"";
  // "%" is never the second byte of a double-byte character.
  for (char C : ConvertCodePage(Path, FromCodePage, ConsoleCodePage)) {
    Quoted += C;
    if (C == '%') Quoted += '%';
  }
  return Quoted + "\"";
}

// The new program is copied beside the old one first (a failed copy, on a
// full disk say, leaves the old one alone) and then renamed over it, which
// works only once the old program's process has ended. The new file is
// removed only once the copy has taken the old one's place. When the time is
// up the old program stays, the new file stays where it was downloaded.
void WriteSelfUpgBatch(const std::string &FileName, const std::string &NewFile,
                       const std::string &ProgramFile) {
  const std::string New = BatchQuotedPath(NewFile);
  const std::string Program = BatchQuotedPath(ProgramFile);
  std::string CopyFile = ProgramFile + NewProgramCopySuffix;
  // The copy must not be the new file itself, which the batch keeps when it fails.
  if (SameText(CopyFile, NewFile)) CopyFile += NewProgramCopySuffix;
  const std::string Copy = BatchQuotedPath(CopyFile);
  const std::string Self = BatchQuotedPath(FileName);
  TStringList Lines = {
      "@echo off",
      "set /a BvTries=0",
      "copy /b /y " + New + " " + Copy + " >nul 2>&1",
      "if errorlevel 1 goto failed",
      ":wait",
      "move /y " + Copy + " " + Program + " >nul 2>&1",
      "if not exist " + Copy + " goto replaced",
      "set /a BvTries+=1",
      "if %BvTries% geq " + std::to_string(SelfUpgWaitTries) + " goto failed",
      BatchQuotedPath(SystemProgram("ping.exe")) + SelfUpgPauseArgs,
      "goto wait",
      ":replaced",
      "del " + New + " >nul 2>&1",
      "goto end",
      ":failed",
      "if exist " + Copy + " del " + Copy + " >nul 2>&1",
      ":end",
      "del " + Self + " >nul 2>&1",
  };
  WriteWholeFile(FileName, BatchText(Lines));
}
