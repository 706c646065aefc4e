#include "Macros.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace {
// No macro or field needs more: longer texts come only from macros that feed
// on each other, and fail the parse long before memory runs out.
constexpr size_t MaxExpandedLength = 1 << 20;
// All the text that one manager's expansions read and write together: many
// macros applied to many long fields would otherwise keep the processor busy
// for minutes while every single text stays below the limit above.
constexpr size_t MaxExpandWork = 256 << 20;
} // namespace

void TMacroManager::Add(const std::string &Name, const std::string &Value) {
  FList.push_back(TMacroItem{Name, Value});
}

std::string TMacroManager::Replace(const std::string &S, const std::string &OldPattern,
                                   const std::string &NewPattern) const {
  if (OldPattern.empty()) return S;
  std::string Result;
  auto Append = [&Result](const std::string &Text, size_t From, size_t Count) {
    if (std::min(Count, Text.size() - From) > MaxExpandedLength - Result.size())
      throw Exception("Macro expansion longer than 1 MiB");
    Result.append(Text, From, Count);
  };
  size_t From = 0;
  for (size_t At = S.find(OldPattern); At != std::string::npos; At = S.find(OldPattern, From)) {
    Append(S, From, At - From);
    Append(NewPattern, 0, std::string::npos);
    From = At + OldPattern.size();
  }
  Append(S, From, std::string::npos);
  return Result;
}

std::string TMacroManager::Expand(const std::string &S) const {
  std::string Text = S;
  for (const TMacroItem &Item : FList) {
    FWork += Text.size();
    Text = Replace(Text, Item.Name, Item.Value);
    FWork += Text.size();
    if (FWork > MaxExpandWork) throw Exception("Macro expansion takes too long");
  }
  return Text;
}
