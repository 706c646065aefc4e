#include "TestHttpServer.h"

#include <algorithm>
#include <chrono>

#include "platform/SysUtils.h"

namespace testhttp {
namespace {
constexpr int PollMs = 20;              // how often waiting threads look at the stop flag
constexpr int RequestTimeoutMs = 10000; // a request's header must arrive within this
constexpr int CloseTimeoutMs = 5000;    // waiting for the client's close after ours
constexpr size_t MaxRequestHeaderSize = 65536;
constexpr size_t SendPieceSize = 64 * 1024;

std::string StatusLine(int Code, const std::string &Reason) {
  return "HTTP/1.1 " + std::to_string(Code) + " " + Reason + "\r\n";
}

std::string Hex(size_t N) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  do {
    S.insert(S.begin(), Digits[N % 16]);
    N /= 16;
  } while (N);
  return S;
}

// The start of "bytes=N-", or -1 when the header is not of that form.
int64_t RangeStart(const std::string &Range) {
  const std::string Prefix = "bytes=";
  if (Range.compare(0, Prefix.size(), Prefix) != 0 || Range.back() != '-') return -1;
  std::string N = Range.substr(Prefix.size(), Range.size() - Prefix.size() - 1);
  if (N.empty() || N.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(N);
}

// A ranged request's "If-Range", when it has one and the route checks it,
// must name the route's version; otherwise the range is ignored.
bool IfRangeHolds(const TRequest &Req, const TRoute &R) {
  if (!Req.HasHeader("If-Range") || !R.HonourIfRange) return true;
  const std::string V = Req.Header("If-Range");
  return (!R.ETag.empty() && V == R.ETag) || (!R.LastModified.empty() && V == R.LastModified);
}

bool SendAll(const net::TSocket &S, const char *Data, size_t Size) {
  while (Size > 0) {
    ptrdiff_t N = net::Send(S, Data, Size < SendPieceSize ? Size : SendPieceSize);
    if (N <= 0) return false;
    Data += N;
    Size -= size_t(N);
  }
  return true;
}

bool SendAll(const net::TSocket &S, const std::string &Text) {
  return SendAll(S, Text.data(), Text.size());
}

const std::string *FindHeader(const std::vector<std::pair<std::string, std::string>> &Headers,
                              const std::string &Name) {
  for (const auto &H : Headers)
    if (SameText(H.first, Name)) return &H.second;
  return nullptr;
}
} // namespace

std::string Pattern(size_t N, int Seed) {
  std::string S(N, '\0');
  for (size_t I = 0; I < N; ++I)
    S[I] = char((I * 131 + I / 251 + Seed) & 0xFF);
  return S;
}

TRoute TRoute::Ok(std::string Body) {
  TRoute R;
  R.Body = std::move(Body);
  return R;
}

TRoute TRoute::Raw(std::string Answer) {
  TRoute R;
  R.RawAnswer = std::move(Answer);
  return R;
}

TRoute TRoute::Status(int Code, std::string Reason) {
  TRoute R;
  R.StatusCode = Code;
  R.Reason = std::move(Reason);
  return R;
}

std::string TRequest::Header(const std::string &Name) const {
  const std::string *V = FindHeader(Headers, Name);
  return V ? *V : std::string();
}

bool TRequest::HasHeader(const std::string &Name) const {
  return FindHeader(Headers, Name) != nullptr;
}

TTestHttpServer::TTestHttpServer() : FListener(net::ListenLoopback(FPort)) {
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TTestHttpServer::~TTestHttpServer() {
  {
    std::lock_guard<std::mutex> G(FLock);
    FStop = true;
  }
  FStopped.notify_all();
  FAcceptor.join();
  std::vector<std::thread> Workers;
  {
    std::lock_guard<std::mutex> G(FLock);
    Workers.swap(FWorkers);
  }
  for (std::thread &T : Workers)
    T.join();
}

std::string TTestHttpServer::Url(const std::string &Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

void TTestHttpServer::Route(const std::string &Path, TRoute R) {
  std::lock_guard<std::mutex> G(FLock);
  FRoutes[Path] = std::move(R);
  FCutsDone.erase(Path);
}

std::vector<TRequest> TTestHttpServer::Requests() const {
  std::lock_guard<std::mutex> G(FLock);
  return FRequests;
}

std::vector<TRequest> TTestHttpServer::RequestsFor(const std::string &Path) const {
  std::vector<TRequest> Out;
  for (TRequest &R : Requests())
    if (R.Target == Path) Out.push_back(std::move(R));
  return Out;
}

void TTestHttpServer::AcceptLoop() {
  while (!FStop) {
    if (!net::WaitReadable(FListener, PollMs)) continue;
    net::TSocket S = net::Accept(FListener);
    if (!S.Valid()) continue;
    std::lock_guard<std::mutex> G(FLock);
    FWorkers.emplace_back([this, Sock = std::move(S)]() mutable { Serve(std::move(Sock)); });
  }
}

void TTestHttpServer::WaitForStop() {
  std::unique_lock<std::mutex> G(FLock);
  FStopped.wait(G, [this] { return FStop.load(); });
}

void TTestHttpServer::PauseUnlessStopped(int Ms) {
  std::unique_lock<std::mutex> G(FLock);
  FStopped.wait_for(G, std::chrono::milliseconds(Ms), [this] { return FStop.load(); });
}

TRoute TTestHttpServer::Answer(const TRequest &Req, bool &CutThis) {
  std::lock_guard<std::mutex> G(FLock);
  FRequests.push_back(Req);
  auto It = FRoutes.find(Req.Target);
  if (It == FRoutes.end()) return TRoute::Status(404, "Not Found");
  TRoute R = It->second;
  int &Done = FCutsDone[Req.Target];
  CutThis = R.Cut >= 0 && (R.CutTimes < 0 || Done < R.CutTimes);
  if (CutThis) ++Done;
  if (R.Next) {
    It->second = *R.Next;
    FCutsDone.erase(Req.Target);
  }
  return R;
}

void TTestHttpServer::Serve(net::TSocket S) {
  // The request header: read until the blank line.
  std::string In;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestTimeoutMs);
  char Buf[4096];
  while (In.find("\r\n\r\n") == std::string::npos) {
    if (FStop || std::chrono::steady_clock::now() > Deadline || In.size() > MaxRequestHeaderSize)
      return;
    if (!net::WaitReadable(S, PollMs)) continue;
    ptrdiff_t N = net::Recv(S, Buf, sizeof Buf);
    if (N <= 0) return;
    In.append(Buf, size_t(N));
  }
  TRequest Req;
  size_t LineEnd = In.find("\r\n");
  std::string First = In.substr(0, LineEnd);
  size_t Sp1 = First.find(' '), Sp2 = First.rfind(' ');
  Req.Method = First.substr(0, Sp1);
  Req.Target = Sp1 < Sp2 ? First.substr(Sp1 + 1, Sp2 - Sp1 - 1) : std::string();
  for (size_t P = LineEnd + 2; P < In.size();) {
    size_t E = In.find("\r\n", P);
    std::string Line = In.substr(P, E - P);
    if (Line.empty()) break;
    size_t Colon = Line.find(':');
    if (Colon != std::string::npos)
      Req.Headers.emplace_back(Line.substr(0, Colon), Trim(Line.substr(Colon + 1)));
    P = E + 2;
  }

  bool CutThis = false;
  TRoute R = Answer(Req, CutThis);
  if (!R.RawAnswer.empty() || !R.RawRepeat.empty()) {
    bool Sent = SendAll(S, R.RawAnswer);
    while (Sent && !R.RawRepeat.empty() && !FStop)
      Sent = SendAll(S, R.RawRepeat);
    EndConnection(S);
    return;
  }
  int Status = R.StatusCode;
  std::string Reason = R.Reason;
  std::string Body = R.Body;
  std::string Head;
  int64_t Start = RangeStart(Req.Header("Range"));
  if (Status == 200 && Start >= 0 && (R.HonourRange || R.WrongRangeStart >= 0) &&
      IfRangeHolds(Req, R)) {
    if (R.WrongRangeStart >= 0) Start = R.WrongRangeStart;
    std::string Total = std::to_string(R.Body.size());
    if (Start >= int64_t(R.Body.size())) {
      Status = 416;
      Reason = "Range Not Satisfiable";
      Body.clear();
      Head += "Content-Range: bytes */" + Total + "\r\n";
    } else {
      Status = 206;
      Reason = "Partial Content";
      size_t Length = R.Body.size() - size_t(Start);
      if (R.PartLimit >= 0) Length = std::min(Length, size_t(R.PartLimit));
      Body = R.Body.substr(size_t(Start), Length);
      Head += "Content-Range: bytes " + std::to_string(Start) + "-" +
              std::to_string(size_t(Start) + Length - 1) + "/" + Total + "\r\n";
    }
  }
  if (!R.ETag.empty()) Head += "ETag: " + R.ETag + "\r\n";
  if (!R.LastModified.empty()) Head += "Last-Modified: " + R.LastModified + "\r\n";
  for (const auto &H : R.Headers)
    Head += H.first + ": " + H.second + "\r\n";
  if (R.Framing == TFraming::Length && Status != 204)
    Head += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  if (R.Framing == TFraming::Chunked) Head += "Transfer-Encoding: chunked\r\n";
  Head = StatusLine(Status, Reason) + Head + "Connection: close\r\n\r\n";

  size_t Limit = CutThis && size_t(R.Cut) < Body.size() ? size_t(R.Cut) : Body.size();
  bool Sent = SendAll(S, Head);
  if (R.Framing == TFraming::Chunked) {
    for (size_t P = 0; Sent && P < Limit; P += R.ChunkSize) {
      size_t N = std::min(R.ChunkSize, Body.size() - P);
      std::string Chunk = Hex(N) + "\r\n" + Body.substr(P, N) + "\r\n";
      size_t Keep = std::min(N, Limit - P); // a cut may fall inside a chunk
      Sent = SendAll(S, Chunk.data(), Chunk.size() - (Keep < N ? N - Keep + 2 : 0));
    }
    if (Sent && Limit == Body.size() && !CutThis) Sent = SendAll(S, "0\r\n\r\n");
  } else if (Sent && R.PaceBytes > 0) {
    for (size_t P = 0; Sent && P < Limit && !FStop; P += R.PaceBytes) {
      Sent = SendAll(S, Body.data() + P, std::min(R.PaceBytes, Limit - P));
      PauseUnlessStopped(R.PaceMs);
    }
  } else if (Sent) {
    Sent = SendAll(S, Body.data(), Limit);
  }
  if (CutThis && R.Stall) WaitForStop();
  EndConnection(S);
}

void TTestHttpServer::EndConnection(const net::TSocket &S) {
  // An orderly end: our side first, then wait for the client to close.
  net::ShutdownSend(S);
  char Buf[4096];
  auto CloseDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CloseTimeoutMs);
  while (!FStop && std::chrono::steady_clock::now() < CloseDeadline) {
    if (!net::WaitReadable(S, PollMs)) continue;
    if (net::Recv(S, Buf, sizeof Buf) <= 0) break;
  }
}

} // namespace testhttp
