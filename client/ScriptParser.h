// The update script: its parsed form, the macro list and the parser.
#pragma once

#include <cstdint>
#include <memory>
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

/// One macro: the token as written in a text and the text that replaces it.
struct TMacroItem {
  std::string Name;
  std::string Value;
};

/// An ordered list of macros. Expanding applies them one after another in the
/// order they were added; a token is any text, matched exactly.
class TMacroManager {
public:
  TMacroManager() = default;
  virtual ~TMacroManager() { Clear(); }
  TMacroManager(const TMacroManager &) = delete;
  TMacroManager &operator=(const TMacroManager &) = delete;

  /// Appends one item; duplicates and empty tokens are kept as they are.
  void Add(const std::string &Name, const std::string &Value);
  /// Releases every item.
  void Clear();

  /// S with every occurrence of OldPattern, found left to right without
  /// overlap, replaced by NewPattern; inserted text is never searched again.
  /// An empty OldPattern matches nothing. Raises Exception when the result
  /// would be longer than 1 MiB.
  virtual std::string Replace(const std::string &S, const std::string &OldPattern,
                              const std::string &NewPattern) const;

  /// S with every item applied in list order (through Replace) to the
  /// running text. Raises Exception when a step's text would be longer than
  /// 1 MiB, or once this manager's expansions have read and written 256 MiB
  /// of text in all.
  std::string Expand(const std::string &S) const;

  size_t Count() const { return FList.size(); }
  /// The item at Index (0-based, below Count()).
  const TMacroItem &Items(size_t Index) const { return FList.at(Index); }

private:
  std::vector<TMacroItem> FList;
  mutable size_t FWork = 0; // bytes read and written by Expand so far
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
/// action words with ASCII letters folded; anything else is akNone.
TActionKind ActionKindOfKey(const std::string &Key);
