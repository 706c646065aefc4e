// Carries out a parsed update script, stage by stage: the version gate, the
// downloads (Download), the close request to the caller (CloseCaller), the
// file actions (FileActions) and the follow-up command.
#pragma once

#include "Download.h"
#include "ScriptParser.h"
#include "platform/SysUtils.h"

/// The run ended in the close request because the stop test came true: the
/// user has left, and nothing more is done (no termination, no action, no
/// RUN). Its text is for no user: there is no window left to show it on.
class ECallerCloseStopped : public Exception {
public:
  using Exception::Exception;
};

/// The download options (events, https rule, stop test) are set on the
/// executor itself.
class TScriptExecutor : public TDownloadOptions {
public:
  /// Borrows Script: its parser owns it and outlives the executor.
  explicit TScriptExecutor(const TScriptResult &Script) : FScript(Script) {}

  /// Raises Exception with the up-to-date text when the caller's version does
  /// not sort below the script's in byte order, or with the too-old text when
  /// it is not among SUPPORT (locale equality, letter case ignored).
  void CheckVersion();
  /// The gate (unless it ran), downloads, close request, actions, RUN; the
  /// first failure ends it and is passed on, nothing done is undone. When the
  /// stop test answers true during the close request, it raises
  /// ECallerCloseStopped there.
  void Execute();
  /// The script's downloads, as DownloadFiles fetches them.
  void DownloadFiles();
  /// Closes the caller that the command line names, as CloseCaller does,
  /// with the executor's stop test; false when that ended it.
  bool CloseCaller();
  /// The script's actions, as DoActions performs them.
  void DoActions();
  /// Starts RunCmd, whole, as one file (shown, not waited for); nothing when
  /// it is empty. Raises nothing.
  void RunCommand();

private:
  const TScriptResult &FScript;
  bool FVersionChecked = false;
};
