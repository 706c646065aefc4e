// The script's file actions (REPLACE, ADD, DELETE, EXECUTE) and the start of
// a file. Windows only.
#pragma once

#include <string>

#include "ScriptParser.h"

/// Performs the actions in script order; the first that fails raises its
/// message (or "Unable to create directory") and the rest are not done. A
/// REPLACE of the running program's own file is only recorded (see
/// IsSelfFile); an action of no known kind does nothing.
void DoActions(const TActionItems &Actions);

/// Starts FileName, whole, as one file with the shell's default action,
/// shown and not waited for; raises nothing. Safe on any thread at any time.
void ShellExec(const std::string &FileName);
