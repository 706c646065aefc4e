// The HTTP response reader over an in-memory stream that hands out its bytes
// whole or in random slices. Two kinds of input: raw bytes as an answer, and
// a well-formed answer built from the input (status, headers, one of the
// three framings, chunk extensions, trailers), optionally cut short. The
// reader must either deliver exactly the body bytes or fail with a text; it
// must never read past the end of its input nor loop.
#include "FuzzCheck.h"
#include "platform/HttpClient.h"
#include "platform/SysUtils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr size_t MaxSlice = 64;
constexpr size_t MaxHeaders = 6;
constexpr size_t MaxChunks = 8;
constexpr size_t MaxInterim = 2;
constexpr size_t MaxText = 64;

/// An answer in memory, handed out whole or in slices of 1 to MaxSlice
/// bytes; counts every read the reader attempts after the end.
class TSliceStream : public TStream {
public:
  TSliceStream(std::string Data, uint32_t Seed) : FData(std::move(Data)), FSeed(Seed) {}
  size_t Read(char *Buf, size_t Size) override {
    FUZZ_CHECK(Size > 0);
    if (FPos == FData.size()) {
      ++ReadsAfterEnd;
      return 0;
    }
    size_t N = std::min(Size, FData.size() - FPos);
    if (FSeed != 0) N = std::min(N, NextSlice());
    std::copy_n(FData.data() + FPos, N, Buf); // ASan checks Buf really has Size bytes
    FPos += N;
    return N;
  }
  void Write(const char *, size_t) override {}
  size_t ReadsAfterEnd = 0;

private:
  size_t NextSlice() {
    FSeed = FSeed * 1103515245u + 12345u;
    return 1 + (FSeed >> 16) % MaxSlice;
  }
  std::string FData;
  size_t FPos = 0;
  uint32_t FSeed;
};

struct TOutcome {
  bool Ok = false;
  std::string Body;
  std::string Error;
  int64_t ContentLength = -1;
  int StatusCode = 0;
  bool HasLocation = false;
};

/// Runs the reader and checks what holds for any input: the stream is not
/// read past its end, the notifications agree with the sink, a failure is an
/// Exception with a text.
TOutcome Run(const std::string &Answer, uint32_t Seed) {
  TSliceStream Stream(Answer, Seed);
  THttpClient Client;
  TOutcome Out;
  int Begins = 0;
  int64_t Announced = -2, LastWork = 0;
  Client.OnWorkBegin = [&](THttpClient *, int64_t Max) {
    FUZZ_CHECK(Out.Body.empty() && Begins == 0);
    ++Begins;
    Announced = Max;
  };
  Client.OnWork = [&](THttpClient *, int64_t Count) {
    FUZZ_CHECK(Begins == 1);
    FUZZ_CHECK(Count == int64_t(Out.Body.size()) && Count > LastWork);
    LastWork = Count;
  };
  try {
    Client.ReadResponse(Stream,
                        [&](const char *Data, size_t Size) { Out.Body.append(Data, Size); });
    Out.Ok = true;
  } catch (const Exception &E) {
    Out.Error = E.Message();
    FUZZ_CHECK(!Out.Error.empty());
  }
  // Anything but Exception escapes to libFuzzer and is reported there.
  FUZZ_CHECK(Stream.ReadsAfterEnd <= 1);
  FUZZ_CHECK(Out.Body.size() <= Answer.size());
  Out.ContentLength = Client.Response.ContentLength;
  Out.StatusCode = Client.Response.StatusCode;
  Out.HasLocation = Client.Response.HasHeader("Location");
  if (Out.Ok) {
    FUZZ_CHECK(Out.StatusCode >= 200 && Out.StatusCode <= 299 && !Out.HasLocation);
    if (Out.ContentLength >= 0 && Out.StatusCode != 204)
      FUZZ_CHECK(int64_t(Out.Body.size()) == Out.ContentLength);
    if (!Out.Body.empty()) FUZZ_CHECK(Announced == 0 || Announced == Out.ContentLength);
  }
  return Out;
}

std::string Token(FuzzedDataProvider &In) {
  std::string S = In.ConsumeRandomLengthString(MaxText);
  S.erase(std::remove_if(S.begin(), S.end(),
                         [](char C) { return C == '\r' || C == '\n' || C == ':' || C == 0; }),
          S.end());
  return S;
}

std::string Hex(uint64_t V) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  do
    S.insert(S.begin(), Digits[V % 16]);
  while (V /= 16);
  return S;
}

enum TFraming { fLength, fChunked, fClose };

/// Builds a well-formed answer from the input, cuts it short when asked, and
/// checks the reader's outcome against what was built.
void Structured(FuzzedDataProvider &In, uint32_t Seed) {
  std::string Answer;
  for (size_t I = In.ConsumeIntegralInRange<size_t>(0, MaxInterim); I > 0; --I)
    Answer += "HTTP/1.1 100 Continue\r\n\r\n";
  const int Status =
      In.ConsumeBool() ? In.ConsumeIntegralInRange(200, 299) : In.ConsumeIntegralInRange(200, 599);
  const TFraming Framing = TFraming(In.ConsumeIntegralInRange(0, 2));
  const bool Location = In.ConsumeIntegralInRange(0, 7) == 0;
  Answer += "HTTP/1.1 " + std::to_string(Status) + " " + Token(In) + "\r\n";
  for (size_t I = In.ConsumeIntegralInRange<size_t>(0, MaxHeaders); I > 0; --I) {
    std::string Name = "X-" + Token(In);
    if (Name.find_first_of(" \t") != std::string::npos) Name = "X-Fuzz";
    Answer += Name + ": " + Token(In) + "\r\n";
  }
  if (Location) Answer += "Location: http://127.0.0.1/" + Token(In) + "\r\n";

  std::vector<std::string> Chunks;
  for (size_t I = In.ConsumeIntegralInRange<size_t>(0, MaxChunks); I > 0; --I) {
    std::string C = In.ConsumeRandomLengthString(4 * MaxText);
    if (!C.empty()) Chunks.push_back(C);
  }
  std::string Body;
  for (const std::string &C : Chunks)
    Body += C;
  if (Status == 204) Body.clear(), Chunks.clear();

  if (Framing == fLength) Answer += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  if (Framing == fChunked) {
    if (In.ConsumeBool())
      Answer += "Content-Length: " + std::to_string(In.ConsumeIntegral<uint16_t>()) + "\r\n";
    Answer += "Transfer-Encoding: chunked\r\n";
  }
  Answer += "\r\n";
  const size_t BodyStart = Answer.size();
  size_t BodyEnd; // where the framing says the answer is complete
  if (Framing == fChunked && Status != 204) {
    for (const std::string &C : Chunks) {
      Answer += Hex(C.size());
      if (In.ConsumeBool()) Answer += ";ext=" + Token(In);
      Answer += "\r\n" + C + "\r\n";
    }
    Answer += "0\r\n";
    BodyEnd = Answer.size();
    for (size_t I = In.ConsumeIntegralInRange<size_t>(0, 2); I > 0; --I)
      Answer += "X-Trailer: " + Token(In) + "\r\n";
    Answer += "\r\n";
  } else {
    Answer += Body;
    BodyEnd = Answer.size();
  }
  const size_t Complete = Answer.size();
  const bool Cut = In.ConsumeBool();
  if (Cut)
    Answer.resize(In.ConsumeIntegralInRange<size_t>(0, Complete));
  else if (Framing == fLength)
    Answer += In.ConsumeRandomLengthString(MaxText); // pipelined junk

  const TOutcome Out = Run(Answer, Seed);
  const bool Refused = Status < 200 || Status > 299 || Location;
  if (Refused) {
    FUZZ_CHECK(!Out.Ok && Out.Body.empty());
    return;
  }
  if (Cut && Answer.size() < BodyStart) {
    FUZZ_CHECK(!Out.Ok && Out.Body.empty());
    return;
  }
  if (!Cut || Answer.size() == Complete) {
    FUZZ_CHECK(Out.Ok && Out.Body == Body);
    return;
  }
  if (Framing == fClose) {
    FUZZ_CHECK(Out.Ok && Out.Body == Answer.substr(BodyStart));
    return;
  }
  // Cut inside the body (or the trailer): only a prefix of the body arrived.
  FUZZ_CHECK(Body.compare(0, Out.Body.size(), Out.Body) == 0);
  if (Framing == fLength || Answer.size() < BodyEnd) FUZZ_CHECK(!Out.Ok);
  if (Out.Ok) FUZZ_CHECK(Out.Body == Body);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) return 0;
  // Byte 0 chooses the kind of input; byte 1 the slicing (0: whole reads).
  const uint32_t Seed = Data[1];
  if (Data[0] & 1) {
    FuzzedDataProvider In(Data + 2, Size - 2);
    Structured(In, Seed);
  } else {
    Run(std::string(reinterpret_cast<const char *>(Data + 2), Size - 2), Seed);
  }
  return 0;
}
