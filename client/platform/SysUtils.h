// Small run-time routines the client's units share: the platform's base
// exception, trimming and splitting, code-page aware path cuts and the
// integer conversion of command-line values. Portable: no Windows API in
// this header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/// An ordered list of texts.
using TStringList = std::vector<std::string>;

/// The base exception of the upgrade road. Its text is finished and is shown
/// to the user as it stands.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string &Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

/// Removes every character with a code from 0 to 32 from both ends.
std::string Trim(const std::string &S);

/// True when the byte opens a double-byte character of the system code page.
/// On Windows this asks the system; the native build assumes code page 936.
bool IsLeadByte(unsigned char C);

/// Index of the last byte of S that is one of Delims, skipping the second
/// byte of every double-byte character; std::string::npos when there is none.
size_t LastDelimiter(const std::string &Delims, const std::string &S);

/// The directory part of a path: up to and including its last backslash or
/// colon (a slash does not count); empty when there is none.
std::string ExtractFilePath(const std::string &Path);

/// True when the last character of S is a single-byte backslash.
bool EndsWithBackslash(const std::string &S);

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

/// Converts a text to a 32-bit signed integer: blanks (code 32) in front, one
/// optional sign, then decimal digits in range or a hexadecimal prefix ("$",
/// "x", "X", "0x", "0X") with at most eight significant digits, nothing
/// behind. Any other text gives Default.
int32_t StrToIntDef(const std::string &S, int32_t Default);

/// Compares two texts without regard to ASCII letter case (other bytes exact).
bool SameText(const std::string &A, const std::string &B);

/// ASCII-only upper case: bytes above 127 are left as they are.
std::string UpperCaseAscii(std::string S);
