// Arbitrary bytes as an address text for the splitter's export. The output
// must fit the source's own size (terminator included), a failed call must
// leave the destination untouched, and the line must match an independent
// reading of the field rules.
#include "FuzzCheck.h"
#include "SplitAddrCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
const std::string FullWidthComma = "\xA3\xAC";
constexpr unsigned char Canary = 0xCD;
constexpr size_t Fields = 5;

std::vector<std::string> Pieces(const std::string &S, const std::string &Sep) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (size_t P; (P = S.find(Sep, Start)) != std::string::npos; Start = P + Sep.size())
    if (P > Start) Out.push_back(S.substr(Start, P - Start));
  if (Start < S.size()) Out.push_back(S.substr(Start));
  return Out;
}

std::string Trimmed(const std::string &S) {
  size_t B = 0, E = S.size();
  while (B < E && (unsigned char)S[B] <= ' ')
    ++B;
  while (E > B && (unsigned char)S[E - 1] <= ' ')
    --E;
  return S.substr(B, E - B);
}

// The rules read independently: five fields, field 4 spread over four.
bool Reference(const std::string &Src, std::string &Line) {
  const std::vector<std::string> F = Pieces(Src, FullWidthComma);
  if (F.size() < Fields) return false;
  const std::vector<std::string> P = Pieces(Trimmed(F[3]), " ");
  std::string Spread[4];
  if (P.size() < 2) {
    Spread[3] = F[3];
  } else {
    for (size_t I = 0; I < P.size(); ++I)
      (I < 3 && I + 1 < P.size() ? Spread[I] : Spread[3]) += P[I];
  }
  Line = F[0] + "," + F[1] + "," + F[2] + "," + Spread[0] + "," + Spread[1] + "," + Spread[2] +
         "," + Spread[3] + "," + F[4];
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The export sees a zero-terminated text: it ends at the first NUL.
  const std::string Src(reinterpret_cast<const char *>(Data), strnlen((const char *)Data, Size));
  std::string Expected;
  const bool Ok = Reference(Src, Expected);

  // A destination with exactly the promised room: as many bytes as the source.
  const size_t Room = Src.size();
  std::unique_ptr<char[]> Dest(new char[Room == 0 ? 1 : Room]);
  std::memset(Dest.get(), Canary, Room == 0 ? 1 : Room);
  const bool Result = Tolvane::SplitAddr(Src.c_str(), Dest.get());
  FUZZ_CHECK(Result == Ok);
  if (Result) {
    const char *End = static_cast<const char *>(std::memchr(Dest.get(), 0, Room));
    FUZZ_CHECK(End != nullptr);
    FUZZ_CHECK(std::string(Dest.get(), size_t(End - Dest.get())) == Expected);
  } else {
    for (size_t I = 0; I < (Room == 0 ? 1 : Room); ++I)
      FUZZ_CHECK((unsigned char)Dest[I] == Canary);
  }

  // The core on the raw bytes, NULs included: never longer than the source.
  std::string Line = "untouched";
  const bool Built =
      Tolvane::BuildAddrLine(std::string_view(reinterpret_cast<const char *>(Data), Size), Line);
  if (Built)
    FUZZ_CHECK(Line.size() < Size);
  else
    FUZZ_CHECK(Line == "untouched");
  return 0;
}
