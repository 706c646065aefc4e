// The update script: its parsed form and the parser that reads it (its
// macros are Macros' job).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Macros.h"
#include "platform/SysUtils.h"

/// What an ACTION line asks for, by its key's word. One byte: an item may
/// hold any other value, which asks for nothing.
enum class TActionKind : uint8_t { None = 0, Execute = 1, Replace = 2, Add = 3, Delete = 4 };

/// One DOWNLOAD line: the URL to fetch and the local file to write, both
/// trimmed and with macros expanded.
struct TDownloadItem {
  std::string Source;
  std::string Target;
};
using TDownloadItems = std::vector<TDownloadItem>;

/// One ACTION line; a parameter the value lacks is empty.
struct TActionItem {
  TActionKind Kind = TActionKind::None;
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

class TIniFile;

/// Reads one update script into a TScriptResult, expanding its macros. The
/// sections are read in a fixed order whatever their order in the text:
/// MACRO, RUN, VERSION, DOWNLOAD, ACTION.
class TScriptParser {
public:
  /// Remembers FileName (a full path) and holds "$(APP)" with the directory
  /// of the running program, trailing backslash included. Reads nothing.
  explicit TScriptParser(const std::string &FileName);
  /// The same with AppDir taken as the value of "$(APP)" as it stands.
  TScriptParser(const std::string &FileName, const std::string &AppDir);
  ~TScriptParser();
  TScriptParser(const TScriptParser &) = delete;
  TScriptParser &operator=(const TScriptParser &) = delete;

  /// Reads the file into Result(). A missing file, section or key reads as
  /// empty. False only when a failure was raised while reading; Result()
  /// then keeps what was read before it. Raises nothing.
  bool Parse();

  /// The parse result (FResult); valid until the parser is destroyed.
  const TScriptResult &Result() const { return *FResult; }
  /// The macro list: "$(APP)" first, then the script's MACRO lines.
  const TMacroManager &Macros() const { return *FMacros; }

private:
  void AddAppMacro(const std::string &AppDir);
  void ReadMacros();
  void ReadRun();
  void ReadVersion();
  void ReadDownloads();
  void ReadActions();

  std::string FFileName;
  std::unique_ptr<TIniFile> FIniFile;
  std::unique_ptr<TMacroManager> FMacros;
  std::unique_ptr<TScriptResult> FResult;
};

/// Full path of the running program file as Windows names it (under Wine a
/// native path reads as its "Z:" form).
std::string ProgramFileName();

/// The action kind of an ACTION key: the word is the key after its first
/// blank (code 32), or the whole key without one, compared with the four
/// action words with ASCII letters folded; anything else is None.
TActionKind ActionKindOfKey(const std::string &Key);
