// A scriptable HTTP server for tests: listens on 127.0.0.1 at an ephemeral
// port, serves each connection on a thread of the test process, answers each
// path as its TRoute says and records every request. Portable (WinSock or
// POSIX through the client's socket layer).
//
//   TTestHttpServer Server;
//   Server.Route("/f.bin", TRoute::Ok(Data).CutAfter(100));
//   client.Get(Server.Url("/f.bin"), ...);
//   EXPECT_EQ(Server.Requests()[1].Header("Range"), "bytes=100-");
//
// Hostile answers: TRoute::Raw sends any bytes; Then serves a path anew after
// one answer (a file republished between two requests).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Socket.h"

namespace testhttp {

/// How the body of an answer is delimited.
enum class TFraming { Length, Chunked, ToClose };

/// How one path is answered. Build with the factories and chain the setters.
struct TRoute {
  int StatusCode = 200;
  std::string Reason = "OK";
  std::string Body;
  TFraming Framing = TFraming::Length;
  size_t ChunkSize = 1000;                                  // bytes per chunk when chunked
  std::vector<std::pair<std::string, std::string>> Headers; // sent as given
  /// At or above 0: after this many body bytes of an answer, the server ends
  /// the connection in an orderly way (or holds it silent, with Stall).
  int64_t Cut = -1;
  /// How many answers are cut; -1 for every one.
  int CutTimes = 1;
  bool Stall = false;
  /// Above 0: a body framed by its length goes in pieces of this many bytes,
  /// each followed by a pause of PaceMs (a slow transfer).
  size_t PaceBytes = 0;
  int PaceMs = 0;
  /// A "Range: bytes=N-" request gets 206 with the rest; else it is ignored.
  bool HonourRange = true;
  /// At or above 0: a ranged request gets 206 from this byte, whatever it asked.
  int64_t WrongRangeStart = -1;
  /// At or above 0: a 206 carries at most this many bytes.
  int64_t PartLimit = -1;
  /// Sent as "ETag" and "Last-Modified" when not empty; an "If-Range" that
  /// names neither makes a ranged request get the whole body (200).
  std::string ETag, LastModified;
  bool HonourIfRange = true;
  /// Either not empty: RawAnswer is sent as it stands instead of an answer
  /// built from the above, then RawRepeat over and over until the client
  /// goes away.
  std::string RawAnswer, RawRepeat;
  /// Set: the route that answers the path after this one has answered once.
  std::shared_ptr<TRoute> Next;

  /// 200 with Body, framed by "Content-Length".
  static TRoute Ok(std::string Body);
  /// Status with its reason and an empty body.
  static TRoute Status(int Code, std::string Reason);
  /// Answer, byte for byte, then the end of the connection.
  static TRoute Raw(std::string Answer);
  TRoute &WithFraming(TFraming F) {
    Framing = F;
    return *this;
  }
  TRoute &WithHeader(std::string Name, std::string Value) {
    Headers.emplace_back(std::move(Name), std::move(Value));
    return *this;
  }
  /// Ends the first Times answers (-1: all) after N body bytes.
  TRoute &CutAfter(int64_t N, int Times = 1) {
    Cut = N;
    CutTimes = Times;
    return *this;
  }
  /// Sends N body bytes, then stays silent until the server stops.
  TRoute &StallAfter(int64_t N) {
    Cut = N;
    CutTimes = -1;
    Stall = true;
    return *this;
  }
  /// Sends the body Bytes at a time, pausing Ms after each piece.
  TRoute &Paced(size_t Bytes, int Ms) {
    PaceBytes = Bytes;
    PaceMs = Ms;
    return *this;
  }
  TRoute &IgnoreRange() {
    HonourRange = false;
    return *this;
  }
  TRoute &RangeFrom(int64_t Start) {
    WrongRangeStart = Start;
    return *this;
  }
  /// Partial answers end after N bytes, before the end of the body.
  TRoute &PartsOf(int64_t N) {
    PartLimit = N;
    return *this;
  }
  TRoute &WithETag(std::string Tag) {
    ETag = std::move(Tag);
    return *this;
  }
  TRoute &WithLastModified(std::string Date) {
    LastModified = std::move(Date);
    return *this;
  }
  /// Ranged requests get 206 whatever their "If-Range" says.
  TRoute &IgnoreIfRange() {
    HonourIfRange = false;
    return *this;
  }
  /// After the raw answer, Piece again and again (an answer without end).
  TRoute &ThenRepeat(std::string Piece) {
    RawRepeat = std::move(Piece);
    return *this;
  }
  /// After this route has answered once, the path is answered by Later.
  TRoute &Then(TRoute Later) {
    Next = std::make_shared<TRoute>(std::move(Later));
    return *this;
  }
};

/// One request as received.
struct TRequest {
  std::string Method;
  std::string Target; // as in the request line
  std::vector<std::pair<std::string, std::string>> Headers;
  /// First header of that name (any case); empty when absent.
  std::string Header(const std::string &Name) const;
  bool HasHeader(const std::string &Name) const;
};

/// N bytes of a fixed pattern that does not repeat for many kilobytes, so a
/// cut, a join or a shifted resume shows in a comparison; Seed varies it.
std::string Pattern(size_t N, int Seed = 0);

class TTestHttpServer {
public:
  /// Listens at once; raises Exception when it cannot.
  TTestHttpServer();
  /// Stops accepting, ends stalled answers and joins every thread.
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer &) = delete;
  TTestHttpServer &operator=(const TTestHttpServer &) = delete;

  uint16_t Port() const { return FPort; }
  /// "http://127.0.0.1:<port>" followed by Path.
  std::string Url(const std::string &Path) const;
  /// Sets how Path (the request target, query included) is answered; an
  /// unknown path gets 404.
  void Route(const std::string &Path, TRoute R);
  /// Every request so far, in arrival order.
  std::vector<TRequest> Requests() const;
  /// The requests for one target.
  std::vector<TRequest> RequestsFor(const std::string &Path) const;

private:
  void AcceptLoop();
  void Serve(net::TSocket S);
  void EndConnection(const net::TSocket &S);
  // Chooses the answer for a request and counts cut answers; under FLock.
  TRoute Answer(const TRequest &Req, bool &CutThis);
  void WaitForStop();
  // Waits Ms, or less when the server stops.
  void PauseUnlessStopped(int Ms);

  uint16_t FPort = 0; // before FListener, which sets it
  net::TSocket FListener;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::condition_variable FStopped;
  std::map<std::string, TRoute> FRoutes;
  std::map<std::string, int> FCutsDone;
  std::vector<TRequest> FRequests;
  std::vector<std::thread> FWorkers;
  std::thread FAcceptor;
};

} // namespace testhttp
