// The address splitter's behaviour, free of any Windows API, so that the DLL's
// export, the native tests and fuzzers all run the same code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tolvane {

/// A list of texts; the caller owns it.
using TStringList = std::vector<std::string>;

/// The full-width comma of code page 936, the separator of the source fields.
inline constexpr std::string_view FieldSep = "\xA3\xAC";
/// The separator of the parts of source field 4.
inline constexpr std::string_view PartSep = " ";
/// The separator of the output fields.
inline constexpr char OutputSep = ',';

/// The non-empty pieces of S between non-overlapping occurrences of Sep, found
/// byte by byte from the left with no regard to double-byte characters. An
/// empty Sep occurs nowhere: the list then holds S unless S is empty.
/// Throws std::bad_alloc when memory runs out.
TStringList SplitNonEmpty(std::string_view S, std::string_view Sep);

/// Builds the eight-field output line of an address text (without its
/// terminating zero byte) into Line and returns true; returns false and leaves
/// Line as it was when the text holds fewer than five non-empty fields. The
/// line is never longer than Src minus one byte. Throws std::bad_alloc when
/// memory runs out.
bool BuildAddrLine(std::string_view Src, std::string &Line);

/// The export's whole behaviour: Src is a zero-terminated text (null counts
/// as empty); on success the line and its terminating zero byte are copied to
/// Dest, which needs room for as many bytes as Src holds, and the result is
/// true. Any failure, a null Dest included, gives false with Dest untouched.
/// Never throws.
bool SplitAddr(const char *Src, char *Dest) noexcept;

} // namespace Tolvane
