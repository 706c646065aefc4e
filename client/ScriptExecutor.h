// Carries out a parsed update script: the version gate, the downloads, the
// close request to the caller, the file actions and the follow-up command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ScriptParser.h"
#include "platform/HttpClient.h"

class TPartFile;

/// Sender, then the 0-based index of the download.
using TFileIndexEvent = std::function<void(void *Sender, int32_t Index)>;
/// Sender, the count announced for the current transfer, the bytes received
/// in it so far.
using TDownloadProgressEvent =
    std::function<void(void *Sender, int64_t WorkMax, int64_t WorkCount)>;

class TScriptExecutor {
public:
  /// Borrows Script: its parser owns it and outlives the executor.
  explicit TScriptExecutor(const TScriptResult &Script) : FScript(Script) {}

  /// Once per download, before its first request.
  TFileIndexEvent OnFileBegin;
  /// Once per download, when its whole file stands at its target.
  TFileIndexEvent OnFileEnd;
  TDownloadProgressEvent OnProgress;

  /// Raises Exception with the up-to-date text when the caller's version does
  /// not sort below the script's in byte order, or with the too-old text when
  /// it is not among SUPPORT (locale equality, letter case ignored).
  void CheckVersion();
  /// The gate (unless it ran), downloads, close request, actions, RUN; the
  /// first failure ends it and is passed on, nothing done is undone.
  void Execute();
  /// Fetches every download into its target, in script order: makes the
  /// target's directory, fills a temporary file beside the target and moves
  /// it over the target only when it is whole, so a failed download leaves
  /// the target as it stood. A transfer that breaks on the way
  /// (ETransportError) is continued where the file stands, up to 5 attempts
  /// in all; a partial answer that ends early is followed by a request for
  /// the rest without using up an attempt. Every other failure ends the stage
  /// at once. Raises "Unable to create directory", 'Cannot create file "%s".
  /// %s' and 'Cannot write file "%s". %s' (the target's full path and the
  /// system's reason), the refusal of a source that is not https (see
  /// RequireHttps), the HTTP client's text of the last failed attempt, the
  /// text of an answer that does not continue the file, or an error of an
  /// event handler, unchanged.
  void DownloadFiles();
  /// Set when the script came over https: every download source must then be
  /// an https URL, or the stage fails before its first download with a text
  /// that names the first other one.
  bool RequireHttps = false;
  /// Asked during the pause between attempts: true ends the attempts (the
  /// last failure is raised). The worker sets its stop test here.
  std::function<bool()> StopRequested = [] { return false; };
  /// The HTTP client's OnWorkBegin: takes the announced length and checks,
  /// before any byte is written, that the answer fits the file; raises,
  /// failing the stage, when a partial answer does not continue it.
  void HttpWorkBegin(THttpClient *Sender, TWorkMode AWorkMode, int64_t AWorkCountMax);
  /// The HTTP client's OnWork: records the count and fires OnProgress.
  void HttpWork(THttpClient *Sender, TWorkMode AWorkMode, int64_t AWorkCount);

  /// Asks the caller's window to close (the send is bounded at 10 s), waits
  /// up to 15 checks 200 ms apart for it to go, then terminates the caller's
  /// process when that process owns the window and is not this program
  /// (otherwise nothing is terminated); raises nothing of its own and
  /// reports nothing.
  void CloseCaller();
  /// Performs the actions in script order; the first that fails raises its
  /// message (or "Unable to create directory") and the rest are not done.
  void DoActions();
  /// Starts RunCmd, whole, as one file (shown, not waited for); nothing when
  /// it is empty. Raises nothing.
  void RunCommand();
  /// True when Dst is the running program's own file; both paths are then
  /// recorded in SelfUpgFiles.
  bool IsSelfFile(const std::string &Src, const std::string &Dst);

private:
  const TScriptResult &FScript;
  bool FVersionChecked = false;
  int64_t FTotalSize = 0;
  int64_t FWorkMax = 0;
  int64_t FWorkCount = 0;

  // The download stage's own state.
  TPartFile *FPart = nullptr; // the temporary file of the download in progress
  std::string FValidator;     // the first answer's validator, sent as If-Range
  int64_t FRangeStart = 0;    // where the current attempt's answer must start
  int64_t FPartEnd = -1;      // the file's size when that answer is whole; -1: unknown
  bool FAnswerTaken = false;  // that answer has been checked against the file
  void CheckSourcesAreHttps() const;
  void DownloadFile(int32_t Index, const TDownloadItem &Item);
  void Attempt(const std::string &Source); // one GET into the file; raises on failure
  void TakeAnswer(const THttpResponse &R);
  void TakePart(const THttpResponse &R);
  bool SameVersion(const THttpResponse &R) const;
  void TakeBody(const char *Data, size_t Size);
  bool PauseBeforeRetry() const;
};

/// Moves Src over Dst (replacing it; off the NT family by a copy when the
/// move fails); true on success.
bool MoveFileReplace(const std::string &Src, const std::string &Dst);
/// Wnd is at this moment one of the top-level windows.
bool WindowExists(int32_t Wnd);
/// True when Wnd stopped being a top-level window within 15 checks 200 ms apart.
bool WaitWindowClosed(int32_t Wnd);
/// Ends the process with the exit code it reports (259 while it runs);
/// nothing when it cannot be opened.
void KillProcess(int32_t PID);
