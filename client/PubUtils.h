// Small routines the upgrade client's units share. They keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

/// Trims S; an empty result stays empty, otherwise it ends with exactly the
/// backslash it had or one appended.
std::string NormalizeDir(const std::string &S);

/// The text after the last "/", "\" or ":" of a URL or path (the whole text
/// when there is none). The second byte of a double-byte character never
/// counts as a delimiter.
std::string ExtractURLFileName(const std::string &S);

/// Clears List and fills it with the pieces of S between the separators:
/// leading and inner empty pieces become empty items; a trailing separator
/// gives no empty last item; items are not trimmed.
void SplitString(const std::string &S, char Sep, TStringList &List);

/// TrueVal when Cond holds, FalseVal otherwise.
template <class T> T IIF(bool Cond, const T &TrueVal, const T &FalseVal) {
  return Cond ? TrueVal : FalseVal;
}

#ifdef _WIN32
/// The absolute form of a path (GetFullPathNameA with a 1024-character
/// buffer); empty when the system cannot give it within that buffer.
std::string GetFullPath(const std::string &S);

/// Starts a file with the shell's default action, without an owner window,
/// and returns at once with ShellExecuteA's value (32 or less means it
/// failed); raises nothing. Safe on any thread at any time.
intptr_t ShellExec(const std::string &FileName, const std::string &Params, const std::string &Dir,
                   int32_t ShowCmd);

/// The program's directory followed by SubDir, normalised to end in one
/// backslash.
std::string GetAppDir(const std::string &SubDir);

/// A modal message box owned by the application's window and captioned with
/// the application title; returns MessageBoxA's value.
int32_t MsgBox(const std::string &Text, int32_t Flags);
#endif
