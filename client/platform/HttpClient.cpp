#include "HttpClient.h"

#include <climits>
#include <cstring>

#include "SysUtils.h"
#include "Tls.h"

namespace {
// One piece of body at most. Under Wine every receive costs two round trips
// to its server whatever its size, so pieces of 1 MiB (when that much has
// arrived) move a large file a third faster than 256 KiB; larger ones add
// little more.
constexpr size_t ReadBufferSize = 1024 * 1024;
constexpr size_t MaxLineLength = 64 * 1024;   // status line, header or chunk-size line
constexpr size_t MaxHeaderCount = 256;
constexpr uint16_t DefaultHttpPort = 80;
constexpr int MaxPort = 65535;
constexpr int StatusNoContent = 204;

std::string LowerAscii(std::string S) {
  for (char &C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

bool StartsWithNoCase(const std::string &S, const std::string &Prefix) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

bool AllDigits(const std::string &S) {
  if (S.empty()) return false;
  for (char C : S)
    if (C < '0' || C > '9') return false;
  return true;
}

// A decimal count with blanks around it; -1 when it is none or overflows.
int64_t ParseLength(const std::string &Text) {
  std::string S = Trim(Text);
  if (!AllDigits(S)) return -1;
  int64_t V = 0;
  for (char C : S) {
    if (V > (INT64_MAX - (C - '0')) / 10) return -1;
    V = V * 10 + (C - '0');
  }
  return V;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The size of a chunk-size line (extensions after ";" ignored); raises for a
// line that has none or one that does not fit in 63 bits.
int64_t ParseChunkSize(const std::string &Line) {
  size_t End = Line.find(';');
  std::string S = Trim(Line.substr(0, End));
  if (S.empty()) throw Exception("Bad chunk size in the answer: \"" + Line + "\"");
  int64_t V = 0;
  for (char C : S) {
    int D = HexValue(C);
    if (D < 0) throw Exception("Bad chunk size in the answer: \"" + Line + "\"");
    if (V > (INT64_MAX >> 4)) throw Exception("Chunk size too large in the answer");
    V = (V << 4) | D;
  }
  return V;
}

bool HasChunkedCoding(const std::string &TransferEncoding) {
  return LowerAscii(TransferEncoding).find("chunked") != std::string::npos;
}

// Buffered reading of one answer from a stream, with its body notifications.
class TAnswerReader {
public:
  TAnswerReader(TStream &Stream, THttpClient &Client, const TBodySink &Sink)
      : FStream(Stream), FClient(Client), FSink(Sink), FBuf(ReadBufferSize) {}

  void Read() {
    THttpResponse &R = FClient.Response;
    do
      ReadHead(R);
    while (R.StatusCode >= 100 && R.StatusCode < 200); // interim answers precede the real one
    CheckStatus(R);
    if (R.StatusCode == StatusNoContent) return;
    if (HasChunkedCoding(R.Header("Transfer-Encoding"))) {
      R.ContentLength = -1;
      ReadChunked();
    } else if (R.ContentLength >= 0) {
      ReadLength(R.ContentLength);
    } else {
      ReadToClose();
    }
  }

private:
  TStream &FStream;
  THttpClient &FClient;
  const TBodySink &FSink;
  std::vector<char> FBuf;
  size_t FPos = 0, FEnd = 0;
  bool FBegun = false;
  int64_t FCount = 0;

  // Refills an empty buffer; false at the end of the stream.
  bool Fill() {
    if (FPos < FEnd) return true;
    FPos = 0;
    FEnd = FStream.Read(FBuf.data(), FBuf.size());
    return FEnd > 0;
  }

  // One line without its CRLF (a bare LF also ends it); false when the
  // stream ends before the line does.
  bool ReadLine(std::string &Line) {
    Line.clear();
    for (;;) {
      if (!Fill()) return false;
      const char *Start = FBuf.data() + FPos;
      const void *Lf = std::memchr(Start, '\n', FEnd - FPos);
      size_t N = Lf ? size_t(static_cast<const char *>(Lf) - Start) : FEnd - FPos;
      Line.append(Start, N);
      FPos += N;
      if (Line.size() > MaxLineLength) throw Exception("Answer line too long");
      if (Lf) {
        ++FPos;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
      }
    }
  }

  std::string NeedLine(const char *What) {
    std::string Line;
    if (!ReadLine(Line)) throw Exception(std::string("Connection closed ") + What);
    return Line;
  }

  void ReadHead(THttpResponse &R) {
    R = THttpResponse();
    std::string Line = NeedLine("before the server answered");
    // "HTTP/1.1 200 OK": version, a blank, three digits, then the reason.
    if (!StartsWithNoCase(Line, "HTTP/") || Line.find(' ') == std::string::npos)
      throw Exception("Bad answer from the server: \"" + Line.substr(0, 80) + "\"");
    std::string Code = Line.substr(Line.find(' ') + 1, 3);
    if (Code.size() != 3 || !AllDigits(Code))
      throw Exception("Bad answer from the server: \"" + Line.substr(0, 80) + "\"");
    R.StatusCode = std::stoi(Code);
    R.ResponseText = Line;
    for (;;) {
      Line = NeedLine("in the middle of the answer's header");
      if (Line.empty()) break;
      if (R.Headers.size() >= MaxHeaderCount) throw Exception("Too many headers in the answer");
      size_t Colon = Line.find(':');
      if (Colon == std::string::npos) continue; // not a header: skipped
      R.Headers.emplace_back(Trim(Line.substr(0, Colon)), Trim(Line.substr(Colon + 1)));
    }
    if (R.HasHeader("Content-Length")) R.ContentLength = ParseLength(R.Header("Content-Length"));
  }

  static void CheckStatus(const THttpResponse &R) {
    if (R.HasHeader("Location"))
      throw Exception(R.ResponseText + ": redirect to \"" + R.Header("Location") +
                      "\" not followed");
    if (R.StatusCode < 200 || R.StatusCode > 299) throw Exception(R.ResponseText);
  }

  void Begin(int64_t Announced) {
    if (FBegun) return;
    FBegun = true;
    if (FClient.OnWorkBegin) FClient.OnWorkBegin(&FClient, wmRead, Announced);
  }

  // Hands up to Max buffered bytes to the sink; returns how many.
  size_t Deliver(int64_t Max) {
    size_t N = FEnd - FPos;
    if (int64_t(N) > Max) N = size_t(Max);
    Begin(0);
    const char *Data = FBuf.data() + FPos;
    FPos += N;
    FSink(Data, N);
    FCount += int64_t(N);
    if (FClient.OnWork) FClient.OnWork(&FClient, wmRead, FCount);
    return N;
  }

  void ReadLength(int64_t Length) {
    if (Length == 0) return;
    Begin(Length);
    for (int64_t Left = Length; Left > 0; Left -= int64_t(Deliver(Left)))
      if (!Fill())
        throw Exception("Connection closed after " + std::to_string(Length - Left) + " of " +
                        std::to_string(Length) + " bytes of the answer's body");
  }

  [[noreturn]] void ChunkedCut() const {
    throw Exception("Connection closed before the last chunk of the answer's body (" +
                    std::to_string(FCount) + " bytes received)");
  }

  std::string ChunkLine() {
    std::string Line;
    if (!ReadLine(Line)) ChunkedCut();
    return Line;
  }

  void ReadChunked() {
    for (;;) {
      int64_t Size = ParseChunkSize(ChunkLine());
      if (Size == 0) break;
      for (int64_t Left = Size; Left > 0; Left -= int64_t(Deliver(Left)))
        if (!Fill()) ChunkedCut();
      if (!ChunkLine().empty()) throw Exception("Bad chunk framing in the answer's body");
    }
    while (!NeedLine("in the trailer of the answer").empty()) {
    }
  }

  void ReadToClose() {
    while (Fill())
      Deliver(INT64_MAX);
  }
};
} // namespace

THttpUrl ParseHttpUrl(const std::string &URL) {
  THttpUrl U;
  size_t Sep = URL.find("://");
  if (Sep == std::string::npos) throw Exception("Unsupported URL: \"" + URL + "\"");
  U.Scheme = LowerAscii(URL.substr(0, Sep));
  if (U.Scheme != "http" && U.Scheme != "https")
    throw Exception("Unsupported protocol \"" + U.Scheme + "\" in URL \"" + URL + "\"");
  const uint16_t DefaultPort =
      U.Scheme == "https" ? uint16_t(net::DefaultHttpsPort) : DefaultHttpPort;
  U.Port = DefaultPort;
  size_t HostStart = Sep + 3;
  size_t PathStart = URL.find_first_of("/?#", HostStart);
  std::string Authority = URL.substr(HostStart, PathStart - HostStart);
  U.HostText = Authority;
  size_t PortSep = Authority.rfind(':');
  size_t Bracket = Authority.rfind(']');
  if (PortSep != std::string::npos && (Bracket == std::string::npos || PortSep > Bracket)) {
    std::string PortText = Authority.substr(PortSep + 1);
    int64_t Port = ParseLength(PortText);
    if (!AllDigits(PortText) || Port < 1 || Port > MaxPort)
      throw Exception("Bad port in URL \"" + URL + "\"");
    U.Port = uint16_t(Port);
    Authority.erase(PortSep);
    if (U.Port == DefaultPort) U.HostText = Authority;
  }
  if (Authority.size() >= 2 && Authority.front() == '[' && Authority.back() == ']')
    Authority = Authority.substr(1, Authority.size() - 2);
  if (Authority.empty()) throw Exception("No host in URL \"" + URL + "\"");
  U.Host = Authority;
  std::string Path = PathStart == std::string::npos ? "" : URL.substr(PathStart);
  Path = Path.substr(0, Path.find('#')); // the fragment stays with the client
  if (Path.empty() || Path[0] != '/') Path = "/" + Path;
  U.Path = Path;
  return U;
}

std::string THttpResponse::Header(const std::string &Name) const {
  for (const auto &H : Headers)
    if (SameText(H.first, Name)) return H.second;
  return std::string();
}

bool THttpResponse::HasHeader(const std::string &Name) const {
  for (const auto &H : Headers)
    if (SameText(H.first, Name)) return true;
  return false;
}

std::string THttpClient::RequestText(const THttpUrl &Url) const {
  std::string S = "GET " + Url.Path + " HTTP/1.1\r\nHost: " + Url.HostText +
                  "\r\nAccept: */*\r\nConnection: close\r\n";
  if (Request.ContentRangeStart > 0)
    S += "Range: bytes=" + std::to_string(Request.ContentRangeStart) + "-\r\n";
  return S + "\r\n";
}

std::unique_ptr<TStream> THttpClient::OpenStream(const THttpUrl &Url) {
  const bool Tls = Url.Scheme == "https";
  if (!Tls && Url.Scheme != "http") throw Exception("Unsupported protocol \"" + Url.Scheme + "\"");
  if (Tls) net::RequireTls(); // before any connection is made
  auto Socket = std::make_unique<net::TSocketStream>(
      net::Connect(Url.Host, Url.Port, ConnectTimeoutMs), ReadTimeoutMs);
  if (!Tls) return Socket;
  return net::StartTls(std::move(Socket), Url.Host);
}

void THttpClient::ReadResponse(TStream &Stream, const TBodySink &Sink) {
  TAnswerReader(Stream, *this, Sink).Read();
}

void THttpClient::Get(const std::string &URL, const TBodySink &Sink) {
  Response = THttpResponse();
  THttpUrl Url = ParseHttpUrl(URL);
  std::unique_ptr<TStream> Stream = OpenStream(Url);
  std::string Text = RequestText(Url);
  Stream->Write(Text.data(), Text.size());
  ReadResponse(*Stream, Sink);
}

void THttpClient::Get(const std::string &URL, std::string &Body) {
  Body.clear();
  Get(URL, [&Body](const char *Data, size_t Size) { Body.append(Data, Size); });
}
