// Arbitrary bytes as a command-line integer. The conversion is compared with a
// second, independently written reading of the same rules; two different
// defaults tell a converted value from a fallback.
#include "FuzzCheck.h"
#include "platform/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const std::string HexDigits = "0123456789abcdefABCDEF";
const std::string DecDigits = "0123456789";
constexpr size_t MaxHexSignificant = 8;
constexpr size_t MaxDecSignificant = 10; // 2147483648 has ten digits

bool AllOf(const std::string &S, const std::string &Set) {
  return !S.empty() && S.find_first_not_of(Set) == std::string::npos;
}

std::string WithoutLeadingZeros(const std::string &S) {
  size_t P = S.find_first_not_of('0');
  return P == std::string::npos ? std::string() : S.substr(P);
}

// The rules, read independently: blanks, one sign, then a decimal or a
// prefixed hexadecimal body and nothing else.
bool Reference(std::string S, int32_t &Out) {
  S.erase(0, S.find_first_not_of(' ') == std::string::npos ? S.size() : S.find_first_not_of(' '));
  bool Negative = false;
  if (!S.empty() && (S[0] == '-' || S[0] == '+')) {
    Negative = S[0] == '-';
    S.erase(0, 1);
  }
  std::string Body;
  bool Hex = true;
  if (S.compare(0, 2, "0x") == 0 || S.compare(0, 2, "0X") == 0)
    Body = S.substr(2);
  else if (!S.empty() && (S[0] == '$' || S[0] == 'x' || S[0] == 'X'))
    Body = S.substr(1);
  else {
    Hex = false;
    Body = S;
  }
  const std::string Significant = WithoutLeadingZeros(Body);
  if (Hex) {
    if (!AllOf(Body, HexDigits) || Significant.size() > MaxHexSignificant) return false;
    uint32_t V = Significant.empty() ? 0 : uint32_t(std::stoul(Significant, nullptr, 16));
    Out = int32_t(Negative ? uint32_t(0) - V : V);
    return true;
  }
  if (!AllOf(Body, DecDigits) || Significant.size() > MaxDecSignificant) return false;
  int64_t V = Significant.empty() ? 0 : std::stoll(Significant);
  if (Negative) V = -V;
  if (V < INT32_MIN || V > INT32_MAX) return false;
  Out = int32_t(V);
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string S(reinterpret_cast<const char *>(Data), Size);
  const int32_t A = StrToIntDef(S, 0);
  const int32_t B = StrToIntDef(S, 1);
  int32_t Expected = 0;
  if (Reference(S, Expected)) {
    FUZZ_CHECK(A == Expected && B == Expected);
  } else {
    FUZZ_CHECK(A == 0 && B == 1);
  }
  return 0;
}
