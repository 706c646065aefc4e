#include "SysUtils.h"

namespace {
bool IsTrimmed(unsigned char C) { return C <= 32; }

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

constexpr int MaxHexDigits = 8;

// Parses the unsigned part of a value (after blanks and sign); false when it
// does not have one of the accepted forms.
bool ParseMagnitude(const std::string &S, size_t I, bool Negative, int32_t &Out) {
  bool Hex = false;
  if (I < S.size() && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  if (I >= S.size()) return false;

  if (Hex) {
    uint32_t Value = 0;
    int Significant = 0;
    for (; I < S.size(); ++I) {
      int D = HexDigit(S[I]);
      if (D < 0) return false;
      if (Significant > 0 || D != 0) ++Significant;
      if (Significant > MaxHexDigits) return false;
      Value = (Value << 4) | uint32_t(D);
    }
    if (Negative) Value = 0u - Value; // wrap-around, as the 32 bits are signed
    Out = int32_t(Value);
    return true;
  }

  int64_t Value = 0;
  const int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9') return false;
    Value = Value * 10 + (S[I] - '0');
    if (Value > Limit) return false;
  }
  Out = int32_t(Negative ? -Value : Value);
  return true;
}
} // namespace

std::string Trim(const std::string &S) {
  size_t B = 0, E = S.size();
  while (B < E && IsTrimmed((unsigned char)S[B])) ++B;
  while (E > B && IsTrimmed((unsigned char)S[E - 1])) --E;
  return S.substr(B, E - B);
}

size_t LastDelimiter(const std::string &Delims, const std::string &S) {
  size_t Found = std::string::npos;
  for (size_t I = 0; I < S.size(); ++I) {
    if (IsLeadByte((unsigned char)S[I]) && I + 1 < S.size()) {
      ++I; // the trailing byte of a double-byte character is never a delimiter
      continue;
    }
    if (Delims.find(S[I]) != std::string::npos) Found = I;
  }
  return Found;
}

std::string ExtractFilePath(const std::string &Path) {
  size_t P = LastDelimiter("\\:", Path);
  return P == std::string::npos ? std::string() : Path.substr(0, P + 1);
}

bool EndsWithBackslash(const std::string &S) {
  return !S.empty() && LastDelimiter("\\", S) == S.size() - 1;
}

std::string NormalizeDir(const std::string &S) {
  std::string Dir = Trim(S);
  if (!Dir.empty() && !EndsWithBackslash(Dir)) Dir += '\\';
  return Dir;
}

std::string ExtractURLFileName(const std::string &S) {
  size_t P = LastDelimiter("/\\:", S);
  return P == std::string::npos ? S : S.substr(P + 1);
}

void SplitString(const std::string &S, char Sep, TStringList &List) {
  List.clear();
  size_t Start = 0;
  while (Start < S.size()) {
    size_t P = S.find(Sep, Start);
    if (P == std::string::npos) {
      List.push_back(S.substr(Start));
      break;
    }
    List.push_back(S.substr(Start, P - Start));
    Start = P + 1;
  }
}

int32_t StrToIntDef(const std::string &S, int32_t Default) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  int32_t Value;
  return ParseMagnitude(S, I, Negative, Value) ? Value : Default;
}

std::string UpperCaseAscii(std::string S) {
  for (char &C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return S;
}

bool SameText(const std::string &A, const std::string &B) {
  return A.size() == B.size() && UpperCaseAscii(A) == UpperCaseAscii(B);
}
