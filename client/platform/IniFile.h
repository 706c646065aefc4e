// The INI-file reader the update script is read through. On Windows it wraps
// the private-profile functions; the native build reads the text itself by
// the same observable rules, so that both builds read a script alike.
#pragma once

#include <memory>
#include <string>

#include "SysUtils.h"

/// Reads values and sections of one INI file. Creating it only remembers the
/// name: a file, section or key that does not exist reads as empty. Section
/// and key names are matched without regard to ASCII letter case; names and
/// values come trimmed of blanks, tabs and line breaks; the first of two
/// equal keys in a section wins. The file name must hold a directory (on
/// Windows a bare name is looked up in the Windows directory).
class TIniFile {
public:
  /// Longest value that reaches the caller, in bytes (the rest is cut).
  static constexpr size_t MaxValueLength = 2047;
  /// Size of the buffer that takes a section's key names, each followed by a
  /// zero byte; names that do not fit are lost.
  static constexpr size_t KeyListBufferSize = 16384;

  /// Remembers FileName; touches no file. Raises nothing.
  explicit TIniFile(const std::string &FileName);
  /// Asks Windows to flush its cached copy of the file; writes nothing.
  ~TIniFile();
  TIniFile(const TIniFile &) = delete;
  TIniFile &operator=(const TIniFile &) = delete;

  const std::string &FileName() const { return FFileName; }

  /// The value of Key in Section (at most MaxValueLength bytes), or Default
  /// when the file, the section or the key is missing.
  std::string ReadString(const std::string &Section, const std::string &Key,
                         const std::string &Default) const;

  /// Empties Keys and fills it with the key names of Section in the order of
  /// the text, as many as fit into KeyListBufferSize bytes.
  void ReadSection(const std::string &Section, TStringList &Keys) const;

  /// Empties Lines and fills it with one "name=value" line per key name that
  /// ReadSection lists, the value read by ReadString with "" as default: an
  /// empty value still gives a line, a repeated name gives a line per
  /// occurrence, all with the value of the first.
  void ReadSectionValues(const std::string &Section, TStringList &Lines) const;

private:
  struct TProfile; // the native reader's parsed copy of the file
  const TProfile &Profile() const;

  std::string FFileName;
  mutable std::unique_ptr<TProfile> FProfile;
};
