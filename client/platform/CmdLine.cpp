#include "CmdLine.h"

namespace {
bool IsSeparator(char C) { return C >= 1 && C <= 32; }

// Moves Pos past separators and past every pair of double quotes that stands
// where a value would begin.
void SkipToValue(const std::string &S, size_t &Pos) {
  for (;;) {
    while (Pos < S.size() && IsSeparator(S[Pos])) ++Pos;
    if (Pos + 1 < S.size() && S[Pos] == '"' && S[Pos + 1] == '"') {
      Pos += 2;
      continue;
    }
    return;
  }
}

std::string ReadValue(const std::string &S, size_t &Pos) {
  std::string Value;
  while (Pos < S.size() && !IsSeparator(S[Pos])) {
    if (S[Pos] != '"') {
      Value += S[Pos++];
      continue;
    }
    size_t Close = S.find('"', Pos + 1);
    size_t End = Close == std::string::npos ? S.size() : Close;
    Value.append(S, Pos + 1, End - Pos - 1);
    Pos = Close == std::string::npos ? S.size() : Close + 1;
  }
  return Value;
}
} // namespace

std::vector<std::string> SplitCommandLine(const std::string &CmdLine) {
  // A command line ends at its first NUL, as the platform hands it over.
  const std::string S = CmdLine.substr(0, CmdLine.find('\0'));
  std::vector<std::string> Values;
  size_t Pos = 0;
  for (;;) {
    SkipToValue(S, Pos);
    if (Pos >= S.size()) break;
    std::string Value = ReadValue(S, Pos);
    if (Value.empty()) break;
    Values.push_back(std::move(Value));
  }
  return Values;
}
