// The update script: its parsed form, the macro list and the parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PubUtils.h"

/// What an ACTION line asks for, by its key's word.
enum TActionKind : uint8_t { akNone = 0, akExecute = 1, akReplace = 2, akAdd = 3, akDelete = 4 };

/// One DOWNLOAD line: the URL to fetch and the local file to write, both
/// trimmed and with macros expanded.
struct TDownloadItem {
  std::string Source;
  std::string Target;
};
using TDownloadItems = std::vector<TDownloadItem>;

/// One ACTION line; a parameter the value lacks is empty.
struct TActionItem {
  uint8_t Kind = akNone; // a TActionKind
  std::string Param1;
  std::string Param2;
};
using TActionItems = std::vector<TActionItem>;

/// The parsed update script, owned by the parser that filled it.
struct TScriptResult {
  std::string Version;  // the version the script installs, as written
  TStringList Supports; // caller versions that may be upgraded, trimmed
  std::string RunCmd;   // started at the end of the upgrade
  TDownloadItems Downloads;
  TActionItems Actions;
};
