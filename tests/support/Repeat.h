// Long test inputs made of one piece. Portable.
#pragma once

#include <cstddef>
#include <string>

/// Text written Count times in a row.
inline std::string Repeat(const std::string &Text, size_t Count) {
  std::string Out;
  Out.reserve(Text.size() * Count);
  for (size_t I = 0; I < Count; ++I)
    Out += Text;
  return Out;
}
