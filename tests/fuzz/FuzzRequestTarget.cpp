// Arbitrary bytes as a URL and as the path of one: the request line's target
// must hold only the bytes a target may (each other byte escaped), say the
// same bytes as the URL once escapes are read, and stay as it is when
// escaped again; the request line it goes into must stay one line.
#include "FuzzCheck.h"
#include "platform/HttpClient.h"
#include "platform/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
const char *const Plain = "-._~!$&'()*+,;=:@/?";

bool IsHex(char C) { return C != '\0' && std::strchr("0123456789abcdefABCDEF", C) != nullptr; }

bool IsEscape(const std::string &S, size_t I) {
  return S[I] == '%' && I + 2 < S.size() && IsHex(S[I + 1]) && IsHex(S[I + 2]);
}

bool IsAlnum(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

// The bytes a text names: each escape read as its byte, every other byte as
// it stands (a "%" that starts no escape too).
std::string Unescaped(const std::string &S) {
  std::string Out;
  for (size_t I = 0; I < S.size(); ++I) {
    if (IsEscape(S, I)) {
      Out += char(std::stoi(S.substr(I + 1, 2), nullptr, 16));
      I += 2;
    } else {
      Out += S[I];
    }
  }
  return Out;
}

void CheckTarget(const std::string &Written) {
  const std::string Target = RequestTarget(Written);
  for (size_t I = 0; I < Target.size(); ++I) {
    const auto C = static_cast<unsigned char>(Target[I]);
    FUZZ_CHECK(IsAlnum(C) || (C != '\0' && std::strchr(Plain, C)) || IsEscape(Target, I));
  }
  FUZZ_CHECK(Unescaped(Target) == Unescaped(Written));
  FUZZ_CHECK(RequestTarget(Target) == Target);
}

void CheckRequestLine(const std::string &URL) {
  THttpUrl Url;
  try {
    Url = ParseHttpUrl(URL);
  } catch (const Exception &E) {
    FUZZ_CHECK(!E.Message().empty());
    return;
  }
  const std::string Text = THttpClient().RequestText(Url);
  const std::string Line = Text.substr(0, Text.find("\r\n"));
  const std::string Target = RequestTarget(Url.Path);
  FUZZ_CHECK(Line == "GET " + Target + " HTTP/1.1");
  FUZZ_CHECK(Target.find_first_of(" \r\n") == std::string::npos);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char *>(Data), Size);
  CheckTarget(Input);
  CheckRequestLine(Input);
  CheckRequestLine("http://h" + Input);
  return 0;
}
