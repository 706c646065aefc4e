// Arbitrary tokens, values and texts for the macro manager. Replace must equal
// the text cut at each occurrence found left to right without overlap and
// joined by the new pattern (so its length is fixed by the count of those
// occurrences), and raise instead when that length is above 1 MiB; Expand
// must apply every item in list order through the virtual Replace.
#include "FuzzCheck.h"
#include "ScriptParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr size_t MaxItems = 8;
constexpr size_t MaxTextLength = 256;
// The longest text that Replace and Expand may give.
constexpr size_t MaxExpandedLength = 1 << 20;

size_t Occurrences(const std::string &S, const std::string &Old) {
  if (Old.empty()) return 0;
  size_t N = 0;
  for (size_t P = S.find(Old); P != std::string::npos; P = S.find(Old, P + Old.size()))
    ++N;
  return N;
}

std::string CutAndJoin(const std::string &S, const std::string &Old, const std::string &New) {
  if (Old.empty()) return S;
  std::string Out;
  size_t Start = 0;
  for (size_t P; (P = S.find(Old, Start)) != std::string::npos; Start = P + Old.size())
    Out.append(S, Start, P - Start).append(New);
  return Out.append(S, Start, std::string::npos);
}

// Counts the calls that Expand makes through the virtual Replace.
class TCountingManager : public TMacroManager {
public:
  mutable size_t Calls = 0;
  std::string Replace(const std::string &S, const std::string &OldPattern,
                      const std::string &NewPattern) const override {
    ++Calls;
    return TMacroManager::Replace(S, OldPattern, NewPattern);
  }
};

size_t ReplacedLength(const std::string &S, const std::string &Old, const std::string &New) {
  const size_t K = Occurrences(S, Old);
  return S.size() - K * Old.size() + K * New.size();
}

bool Raises(const std::function<void()> &Call) {
  try {
    Call();
  } catch (const Exception &) {
    return true;
  }
  return false;
}

void CheckReplace(const TMacroManager &M, const std::string &S, const std::string &Old,
                  const std::string &New) {
  const size_t Length = ReplacedLength(S, Old, New);
  if (Length > MaxExpandedLength) {
    FUZZ_CHECK(Raises([&] { M.Replace(S, Old, New); }));
    return;
  }
  const std::string R = M.Replace(S, Old, New);
  FUZZ_CHECK(R.size() == Length);
  FUZZ_CHECK(R == CutAndJoin(S, Old, New));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  TCountingManager M;
  const size_t Items = In.ConsumeIntegralInRange<size_t>(0, MaxItems);
  std::vector<TMacroItem> List;
  for (size_t I = 0; I < Items; ++I) {
    TMacroItem Item{In.ConsumeRandomLengthString(MaxTextLength),
                    In.ConsumeRandomLengthString(MaxTextLength)};
    M.Add(Item.Name, Item.Value);
    List.push_back(Item);
  }
  const std::string S = In.ConsumeRandomLengthString(MaxTextLength);
  const std::string Rest = In.ConsumeRemainingBytesAsString();

  FUZZ_CHECK(M.Count() == List.size());
  for (size_t I = 0; I < List.size(); ++I) {
    FUZZ_CHECK(M.Items(I).Name == List[I].Name && M.Items(I).Value == List[I].Value);
    CheckReplace(M, S, List[I].Name, List[I].Value);
  }
  CheckReplace(M, Rest, S, Rest);
  CheckReplace(M, S, Rest, S);

  std::string Expected = S;
  M.Calls = 0;
  for (size_t I = 0; I < List.size(); ++I) {
    if (ReplacedLength(Expected, List[I].Name, List[I].Value) > MaxExpandedLength) {
      FUZZ_CHECK(Raises([&] { M.Expand(S); }));
      FUZZ_CHECK(M.Calls == I + 1); // the items after the long step are not applied
      return 0;
    }
    Expected = CutAndJoin(Expected, List[I].Name, List[I].Value);
  }
  FUZZ_CHECK(M.Expand(S) == Expected);
  FUZZ_CHECK(M.Calls == List.size());
  return 0;
}
