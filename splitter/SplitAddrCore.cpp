#include "SplitAddrCore.h"

#include <algorithm>
#include <cstring>

namespace Tolvane {
namespace {

constexpr size_t FieldCount = 5;       // source fields used; the rest are ignored
constexpr size_t SplitField = 3;       // index of the field spread over four outputs
constexpr size_t PartFields = 4;       // output fields taken from the split field
constexpr unsigned char MaxBlank = 32; // trimming removes codes 0 to 32

std::string_view Trim(std::string_view S) {
  auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= MaxBlank; };
  while (!S.empty() && IsBlank(S.front()))
    S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back()))
    S.remove_suffix(1);
  return S;
}

/// Output fields 4 to 7 from the split field: the last part with every part
/// after the third goes last, the parts before it fill from the left. With
/// fewer than two parts the last field is the field as it was cut.
TStringList SpreadParts(const std::string &Field) {
  TStringList Out(PartFields);
  const TStringList Parts = SplitNonEmpty(Trim(Field), PartSep);
  if (Parts.size() < 2) {
    Out.back() = Field;
    return Out;
  }
  const size_t Heads = std::min(Parts.size() - 1, PartFields - 1);
  for (size_t I = 0; I < Heads; ++I)
    Out[I] = Parts[I];
  for (size_t I = Heads; I < Parts.size(); ++I)
    Out.back() += Parts[I];
  return Out;
}

} // namespace

TStringList SplitNonEmpty(std::string_view S, std::string_view Sep) {
  TStringList List;
  if (Sep.empty()) {
    if (!S.empty()) List.emplace_back(S);
    return List;
  }
  for (;;) {
    const size_t P = S.find(Sep);
    if (P == std::string_view::npos) {
      if (!S.empty()) List.emplace_back(S);
      return List;
    }
    if (P > 0) List.emplace_back(S.substr(0, P));
    S.remove_prefix(P + Sep.size());
  }
}

bool BuildAddrLine(std::string_view Src, std::string &Line) {
  const TStringList Fields = SplitNonEmpty(Src, FieldSep);
  if (Fields.size() < FieldCount) return false;

  TStringList Out(Fields.begin(), Fields.begin() + SplitField);
  const TStringList Parts = SpreadParts(Fields[SplitField]);
  Out.insert(Out.end(), Parts.begin(), Parts.end());
  Out.push_back(Fields[FieldCount - 1]);

  std::string Joined;
  for (size_t I = 0; I < Out.size(); ++I) {
    if (I > 0) Joined += OutputSep;
    Joined += Out[I];
  }
  Line.swap(Joined);
  return true;
}

bool SplitAddr(const char *Src, char *Dest) noexcept {
  try {
    std::string Line;
    if (!Dest || !BuildAddrLine(Src ? std::string_view(Src) : std::string_view(), Line))
      return false;
    std::memcpy(Dest, Line.c_str(), Line.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace Tolvane
