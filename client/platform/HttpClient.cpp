#include "HttpClient.h"

#include <algorithm>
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
constexpr size_t MaxLineLength = 64 * 1024; // a chunk-size line
// All header lines of one answer together: its interim answers, its own
// header and its trailer; lines that are no header count too.
constexpr size_t MaxHeadBytes = 64 * 1024;
constexpr size_t MaxHeaderCount = 256;
constexpr int MaxInterimAnswers = 10;
constexpr size_t StatusCodeDigits = 3;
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

// The status code of a status line: "HTTP/1.1 200 OK", the code exactly
// three digits, then a blank or the end of the line.
int StatusCodeOf(const std::string &Line) {
  const size_t Blank = Line.find(' ');
  const std::string Code = Blank == std::string::npos ? "" : Line.substr(Blank + 1);
  if (!StartsWithNoCase(Line, "HTTP/") || Code.size() < StatusCodeDigits ||
      !AllDigits(Code.substr(0, StatusCodeDigits)) ||
      (Code.size() > StatusCodeDigits && Code[StatusCodeDigits] != ' '))
    throw Exception("Bad answer from the server: \"" + Line.substr(0, 80) + "\"");
  return std::stoi(Code.substr(0, StatusCodeDigits));
}

std::vector<std::string> HeaderValues(const THttpResponse &R, const std::string &Name) {
  std::vector<std::string> Values;
  for (const auto &H : R.Headers)
    if (SameText(H.first, Name)) Values.push_back(H.second);
  return Values;
}

// The client asks for no transfer coding, so "chunked", once, is the only
// one an answer may use; anything else leaves the body's end unknown.
void CheckChunkedOnly(const THttpResponse &R) {
  std::vector<std::string> Codings = HeaderValues(R, "Transfer-Encoding");
  if (Codings.size() != 1 || !SameText(Trim(Codings[0]), "chunked")) {
    std::string All;
    for (const std::string &C : Codings)
      All += (All.empty() ? "" : ", ") + C;
    throw Exception("Unsupported Transfer-Encoding in the answer: \"" + All + "\"");
  }
}

// The body length that "Content-Length" gives. The header may be repeated, or
// list its value more than once, but every value must be the same decimal
// count: a guess at any other form could take a cut body for a whole one.
int64_t ContentLengthOf(const THttpResponse &R) {
  int64_t Length = -1;
  for (const std::string &Value : HeaderValues(R, "Content-Length")) {
    for (size_t Start = 0, Comma; Start <= Value.size(); Start = Comma + 1) {
      Comma = std::min(Value.find(',', Start), Value.size());
      int64_t N = ParseLength(Value.substr(Start, Comma - Start));
      if (N < 0) throw Exception("Bad Content-Length in the answer: \"" + Value + "\"");
      if (Length >= 0 && N != Length)
        throw Exception("Conflicting Content-Length values in the answer: " +
                        std::to_string(Length) + " and " + std::to_string(N));
      Length = N;
    }
  }
  return Length;
}

// Buffered reading of one answer from a stream, with its body notifications.
class TAnswerReader {
public:
  TAnswerReader(TStream &Stream, THttpClient &Client, const TBodySink &Sink)
      : FStream(Stream), FClient(Client), FSink(Sink), FBuf(ReadBufferSize) {}

  void Read() {
    THttpResponse &R = FClient.Response;
    int Interim = 0; // interim answers precede the real one
    for (ReadHead(R); R.StatusCode >= 100 && R.StatusCode < 200; ReadHead(R))
      if (++Interim > MaxInterimAnswers)
        throw Exception("Too many interim answers from the server (" + R.ResponseText + ")");
    CheckStatus(R);
    if (R.StatusCode == StatusNoContent) return;
    // Framing in the order of RFC 9112: a transfer coding overrides any
    // length, then the length, then the end of the connection.
    if (R.HasHeader("Transfer-Encoding")) {
      CheckChunkedOnly(R);
      ReadChunked();
    } else if (R.HasHeader("Content-Length")) {
      R.ContentLength = ContentLengthOf(R);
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
  size_t FHeadLeft = MaxHeadBytes;

  // Refills an empty buffer; false at the end of the stream.
  bool Fill() {
    if (FPos < FEnd) return true;
    FPos = 0;
    FEnd = FStream.Read(FBuf.data(), FBuf.size());
    return FEnd > 0;
  }

  // One line without its CRLF (a bare LF also ends it); false when the
  // stream ends before the line does. Raises TooLong when the line with its
  // end takes more than Max bytes; Used receives the bytes it took.
  bool ReadLine(std::string &Line, size_t Max, const char *TooLong, size_t &Used) {
    Line.clear();
    Used = 0;
    for (;;) {
      if (!Fill()) return false;
      const char *Start = FBuf.data() + FPos;
      const void *Lf = std::memchr(Start, '\n', FEnd - FPos);
      size_t N = Lf ? size_t(static_cast<const char *>(Lf) - Start) + 1 : FEnd - FPos;
      Used += N;
      if (Used > Max) throw Exception(TooLong);
      Line.append(Start, Lf ? N - 1 : N);
      FPos += N;
      if (Lf) {
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        return true;
      }
    }
  }

  // A line of the answer's head or trailer, counted against their bytes.
  std::string HeadLine(const char *Where) {
    std::string Line;
    size_t Used = 0;
    if (!ReadLine(Line, FHeadLeft, "The answer's header is too large (over 64 KiB)", Used))
      throw ETransportError(std::string("Connection closed ") + Where);
    FHeadLeft -= Used;
    return Line;
  }

  void ReadHead(THttpResponse &R) {
    R = THttpResponse();
    std::string Line = HeadLine("before the server answered");
    R.StatusCode = StatusCodeOf(Line);
    R.ResponseText = Line;
    for (;;) {
      Line = HeadLine("in the middle of the answer's header");
      if (Line.empty()) break;
      size_t Colon = Line.find(':');
      if (Colon == std::string::npos) continue; // not a header: skipped
      if (R.Headers.size() >= MaxHeaderCount) throw Exception("Too many headers in the answer");
      R.Headers.emplace_back(Trim(Line.substr(0, Colon)), Trim(Line.substr(Colon + 1)));
    }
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
    if (FClient.OnWorkBegin) FClient.OnWorkBegin(&FClient, Announced);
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
    if (FClient.OnWork) FClient.OnWork(&FClient, FCount);
    return N;
  }

  void ReadLength(int64_t Length) {
    if (Length == 0) return;
    Begin(Length);
    for (int64_t Left = Length; Left > 0; Left -= int64_t(Deliver(Left)))
      if (!Fill())
        throw ETransportError("Connection closed after " + std::to_string(Length - Left) + " of " +
                              std::to_string(Length) + " bytes of the answer's body");
  }

  [[noreturn]] void ChunkedCut() const {
    throw ETransportError("Connection closed before the last chunk of the answer's body (" +
                          std::to_string(FCount) + " bytes received)");
  }

  std::string ChunkLine() {
    std::string Line;
    size_t Used = 0;
    if (!ReadLine(Line, MaxLineLength, "Answer line too long", Used)) ChunkedCut();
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
    while (!HeadLine("in the trailer of the answer").empty()) {
    }
  }

  void ReadToClose() {
    while (Fill())
      Deliver(INT64_MAX);
  }
};

// A connection as a stream: whatever it raises is a transport failure.
class TConnectionStream : public TStream {
public:
  explicit TConnectionStream(std::unique_ptr<TStream> Inner) : FInner(std::move(Inner)) {}
  size_t Read(char *Buf, size_t Size) override {
    try {
      return FInner->Read(Buf, Size);
    } catch (const Exception &E) {
      throw ETransportError(E.Message());
    }
  }
  void Write(const char *Buf, size_t Size) override {
    try {
      FInner->Write(Buf, Size);
    } catch (const Exception &E) {
      throw ETransportError(E.Message());
    }
  }

private:
  std::unique_ptr<TStream> FInner;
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

bool IsHttpsUrl(const std::string &URL) {
  size_t Sep = URL.find("://");
  return Sep != std::string::npos && LowerAscii(URL.substr(0, Sep)) == "https";
}

namespace {
// The bytes a request target holds as they are: letters, digits, "-._~",
// the sub-delimiters "!$&'()*+,;=", and ":@/?" (the last two in a query).
bool TargetByte(unsigned char C) {
  if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) return true;
  return C != '\0' && std::strchr("-._~!$&'()*+,;=:@/?", C) != nullptr;
}

bool EscapeAt(const std::string &S, size_t I) {
  return S[I] == '%' && I + 2 < S.size() && HexValue(S[I + 1]) >= 0 && HexValue(S[I + 2]) >= 0;
}
} // namespace

std::string RequestTarget(const std::string &PathAndQuery) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Target;
  Target.reserve(PathAndQuery.size());
  for (size_t I = 0; I < PathAndQuery.size(); ++I) {
    const auto C = static_cast<unsigned char>(PathAndQuery[I]);
    if (TargetByte(C) || EscapeAt(PathAndQuery, I)) {
      Target += char(C);
    } else {
      Target += '%';
      Target += Hex[C >> 4];
      Target += Hex[C & 0xF];
    }
  }
  return Target;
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

std::string THttpResponse::Validator() const {
  auto Usable = [](const std::string &V) {
    return !V.empty() && std::none_of(V.begin(), V.end(),
                                      [](char C) { return (unsigned char)C < 32 || C == 127; });
  };
  // A strong entity tag is a quoted text; "W/" in front marks a weak one.
  const std::string ETag = Header("ETag");
  if (ETag.size() >= 2 && ETag.front() == '"' && ETag.back() == '"' && Usable(ETag)) return ETag;
  const std::string Date = Header("Last-Modified");
  return Usable(Date) ? Date : std::string();
}

bool ParseContentRange(const std::string &Value, THttpByteRange &Range) {
  const std::string Unit = "bytes ";
  const std::string V = Trim(Value);
  if (!StartsWithNoCase(V, Unit)) return false;
  const size_t Dash = V.find('-', Unit.size());
  const size_t Slash = V.find('/', Unit.size());
  if (Dash == std::string::npos || Slash == std::string::npos || Slash < Dash) return false;
  // ParseLength takes blanks around a number; none belong here.
  const std::string First = V.substr(Unit.size(), Dash - Unit.size());
  const std::string Last = V.substr(Dash + 1, Slash - Dash - 1);
  const std::string Total = V.substr(Slash + 1);
  if (!AllDigits(First) || !AllDigits(Last) || !AllDigits(Total)) return false;
  Range.First = ParseLength(First);
  Range.Last = ParseLength(Last);
  Range.Total = ParseLength(Total);
  return Range.First >= 0 && Range.Last >= Range.First && Range.Total > Range.Last;
}

std::string THttpClient::RequestText(const THttpUrl &Url) const {
  std::string S = "GET " + RequestTarget(Url.Path) + " HTTP/1.1\r\nHost: " + Url.HostText +
                  "\r\nAccept: */*\r\nConnection: close\r\n";
  if (Request.ContentRangeStart > 0) {
    S += "Range: bytes=" + std::to_string(Request.ContentRangeStart) + "-\r\n";
    if (!Request.IfRange.empty()) S += "If-Range: " + Request.IfRange + "\r\n";
  }
  return S + "\r\n";
}

std::unique_ptr<TStream> THttpClient::OpenStream(const THttpUrl &Url) {
  const bool Tls = Url.Scheme == "https";
  if (!Tls && Url.Scheme != "http") throw Exception("Unsupported protocol \"" + Url.Scheme + "\"");
  if (Tls) net::RequireTls(); // before any connection is made
  net::TSocket Socket;
  try {
    Socket = net::Connect(Url.Host, Url.Port, ConnectTimeoutMs);
  } catch (const Exception &E) {
    throw ETransportError(E.Message());
  }
  auto Plain = std::make_unique<TConnectionStream>(
      std::make_unique<net::TSocketStream>(std::move(Socket), ReadTimeoutMs));
  if (!Tls) return Plain;
  // A failed handshake is final (a refused certificate is refused again);
  // once the session stands, its failures are the connection's.
  return std::make_unique<TConnectionStream>(net::StartTls(std::move(Plain), Url.Host));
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
