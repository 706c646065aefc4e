#include "PubUtils.h"

#include "platform/SysUtils.h"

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
