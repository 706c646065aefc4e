#include "Socket.h"

#include <algorithm>
#include <cstring>

#include "SocketSys.h"
#include "SysUtils.h"

namespace net {

TSocket::~TSocket() {
  if (Valid()) sys::Close(FHandle);
}

TSocket &TSocket::operator=(TSocket &&Other) noexcept {
  if (this != &Other) {
    if (Valid()) sys::Close(FHandle);
    FHandle = Other.Release();
  }
  return *this;
}

TSocketHandle TSocket::Release() {
  TSocketHandle H = FHandle;
  FHandle = InvalidSocket;
  return H;
}

namespace {
std::string HostPort(const std::string &Host, uint16_t Port) {
  return Host + ":" + std::to_string(Port);
}

// Frees the getaddrinfo list.
struct TAddrList {
  addrinfo *Head = nullptr;
  ~TAddrList() {
    if (Head) freeaddrinfo(Head);
  }
};

// One address: a non-blocking connect bounded by TimeoutMs. Returns the
// connected socket, or an invalid one with Err set.
TSocket TryConnect(const addrinfo &A, int TimeoutMs, int &Err) {
  TSocket S(sys::Open(A.ai_family, A.ai_socktype, A.ai_protocol));
  if (!S.Valid()) {
    Err = sys::LastError();
    return TSocket();
  }
  sys::SetNonBlocking(S.Handle(), true);
  if (sys::Connect(S.Handle(), A.ai_addr, A.ai_addrlen) != 0) {
    Err = sys::LastError();
    if (!sys::ConnectInProgress(Err)) return TSocket();
    int R = sys::Wait(S.Handle(), true, TimeoutMs);
    if (R == 0) {
      Err = 0; // the time limit, told apart by the caller
      return TSocket();
    }
    Err = R < 0 ? sys::LastError() : sys::PendingError(S.Handle());
    if (Err != 0) return TSocket();
  }
  sys::SetNonBlocking(S.Handle(), false);
  return S;
}
} // namespace

TSocket Connect(const std::string &Host, uint16_t Port, int TimeoutMs) {
  sys::Startup();
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  TAddrList List;
  std::string Service = std::to_string(Port);
  int Code = getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List.Head);
  if (Code != 0 || !List.Head)
    throw Exception("Host not found: " + Host + " (" + sys::ResolveErrorText(Code) + ")");

  int Err = 0;
  for (addrinfo *A = List.Head; A; A = A->ai_next) {
    TSocket S = TryConnect(*A, TimeoutMs, Err);
    if (S.Valid()) return S;
  }
  if (Err == 0) throw Exception("Connection to " + HostPort(Host, Port) + " timed out");
  if (sys::IsRefused(Err)) throw Exception("Connection refused: " + HostPort(Host, Port));
  throw Exception("Cannot connect to " + HostPort(Host, Port) + ": " + sys::ErrorText(Err));
}

TSocket ListenLoopback(uint16_t &Port) {
  sys::Startup();
  TSocket S(sys::Open(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = 0;
  if (!S.Valid() || sys::Bind(S.Handle(), reinterpret_cast<sockaddr *>(&A), sizeof A) != 0)
    throw Exception("Cannot listen on loopback: " + LastErrorText());
  int P = sys::LocalPort(S.Handle());
  if (P <= 0) throw Exception("Cannot listen on loopback: " + LastErrorText());
  Port = uint16_t(P);
  return S;
}

bool WaitReadable(const TSocket &S, int TimeoutMs) {
  return sys::Wait(S.Handle(), false, TimeoutMs) != 0; // an error reads at once
}

TSocket Accept(const TSocket &Listener) { return TSocket(sys::Accept(Listener.Handle())); }

ptrdiff_t Recv(const TSocket &S, char *Buf, size_t Size) {
  return sys::Recv(S.Handle(), Buf, Size);
}

ptrdiff_t Send(const TSocket &S, const char *Buf, size_t Size) {
  return sys::Send(S.Handle(), Buf, Size);
}

void ShutdownSend(const TSocket &S) { sys::ShutdownSend(S.Handle()); }

std::string LastErrorText() { return sys::ErrorText(sys::LastError()); }

TSocketStream::TSocketStream(TSocket S, int ReadTimeoutMs, int WriteTimeoutMs)
    : FSocket(std::move(S)), FReadTimeoutMs(std::max(ReadTimeoutMs, 1)),
      FWriteTimeoutMs(WriteTimeoutMs) {
  // The socket bounds each receive itself: a wait before every piece costs a
  // system call per piece (and under Wine a round trip to its server).
  if (!sys::SetReadTimeout(FSocket.Handle(), FReadTimeoutMs))
    throw Exception("Cannot set the receive time limit: " + LastErrorText());
}

size_t TSocketStream::Read(char *Buf, size_t Size) {
  ptrdiff_t N = sys::Recv(FSocket.Handle(), Buf, Size);
  if (N >= 0) return size_t(N);
  int Err = sys::LastError();
  if (sys::IsTimedOut(Err))
    throw Exception("Connection timed out: nothing received for " + std::to_string(FReadTimeoutMs) +
                    " ms");
  throw Exception("Connection broken: " + sys::ErrorText(Err));
}

void TSocketStream::Write(const char *Buf, size_t Size) {
  while (Size > 0) {
    int R = sys::Wait(FSocket.Handle(), true, FWriteTimeoutMs);
    if (R == 0) throw Exception("Connection timed out while sending");
    ptrdiff_t N = R < 0 ? -1 : sys::Send(FSocket.Handle(), Buf, Size);
    if (N < 0) throw Exception("Connection broken: " + LastErrorText());
    Buf += N;
    Size -= size_t(N);
  }
}

} // namespace net
