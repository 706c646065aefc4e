#include "Socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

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
// Connects that may be pending at once: WinSock's select takes 64 sockets.
constexpr size_t MaxPendingConnects = 32;

using TClock = std::chrono::steady_clock;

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

// One address to connect to.
struct TAddress {
  int Family, Type, Protocol;
  sockaddr_storage Storage{};
  size_t Length;

  explicit TAddress(const addrinfo &A)
      : Family(A.ai_family), Type(A.ai_socktype), Protocol(A.ai_protocol),
        Length(std::min(size_t(A.ai_addrlen), sizeof Storage)) {
    std::memcpy(&Storage, A.ai_addr, Length);
  }
  const sockaddr *Address() const { return reinterpret_cast<const sockaddr *>(&Storage); }
  /// The address's bytes, which tell it from every other.
  std::string Key() const { return std::string(reinterpret_cast<const char *>(&Storage), Length); }
};

// The test's resolver when one is set.
class TResolverSlot {
public:
  void Set(THostResolver R) {
    std::lock_guard<std::mutex> Guard(FLock);
    FResolver = std::move(R);
  }
  THostResolver Get() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FResolver;
  }

private:
  std::mutex FLock;
  THostResolver FResolver;
};

TResolverSlot &Resolver() {
  static TResolverSlot Slot;
  return Slot;
}

// The address that last connected, by host and port, for this process.
class TPreferredAddresses {
public:
  std::string Get(const std::string &HostAndPort) {
    std::lock_guard<std::mutex> Guard(FLock);
    auto It = FByHost.find(HostAndPort);
    return It == FByHost.end() ? std::string() : It->second;
  }
  void Set(const std::string &HostAndPort, const std::string &AddressKey) {
    std::lock_guard<std::mutex> Guard(FLock);
    FByHost[HostAndPort] = AddressKey;
  }

private:
  std::mutex FLock;
  std::map<std::string, std::string> FByHost;
};

TPreferredAddresses &Preferred() {
  static TPreferredAddresses Memo;
  return Memo;
}

// Appends the addresses of Name at Port; the getaddrinfo result code.
int AddAddresses(const std::string &Name, uint16_t Port, int Flags,
                 std::vector<TAddress> &Addresses) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  Hints.ai_flags = Flags;
  TAddrList List;
  const std::string Service = std::to_string(Port);
  const int Code = getaddrinfo(Name.c_str(), Service.c_str(), &Hints, &List.Head);
  for (addrinfo *A = Code == 0 ? List.Head : nullptr; A; A = A->ai_next)
    Addresses.emplace_back(*A);
  return Code;
}

// Host's addresses in the order to try them: the system's (or the test
// resolver's), with the one that connected last time first.
std::vector<TAddress> ResolveHost(const std::string &Host, uint16_t Port) {
  std::vector<TAddress> Addresses;
  int Code = 0;
  if (THostResolver Own = Resolver().Get()) {
    for (const std::string &Numeric : Own(Host))
      Code = AddAddresses(Numeric, Port, AI_NUMERICHOST, Addresses);
    if (Addresses.empty() && Code == 0) Code = EAI_NONAME;
  } else {
    Code = AddAddresses(Host, Port, 0, Addresses);
  }
  if (Addresses.empty())
    throw Exception("Host not found: " + Host + " (" + sys::ResolveErrorText(Code) + ")");
  const std::string Last = Preferred().Get(HostPort(Host, Port));
  std::stable_partition(Addresses.begin(), Addresses.end(),
                        [&Last](const TAddress &A) { return A.Key() == Last; });
  return Addresses;
}

// Connects to a host's addresses side by side: each next one when the last
// has been pending for ConnectStaggerMs or has failed; the first connection
// that stands wins.
class TConnectRace {
public:
  TConnectRace(std::vector<TAddress> Addresses, int TimeoutMs)
      : FAddresses(std::move(Addresses)),
        FDeadline(TClock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0))) {}

  // The connected socket, or an invalid one when every address failed or
  // the time ran out (TimedOut, else LastError tells which).
  TSocket Run() {
    for (;;) {
      if (CanStartNext()) {
        TSocket S = StartNext();
        if (S.Valid()) return S;
        continue;
      }
      if (FPending.empty()) return TSocket(); // every address failed
      const auto Now = TClock::now();
      if (Now >= FDeadline) {
        FTimedOut = true;
        return TSocket();
      }
      TSocket S = WaitForOne(WaitMs(Now));
      if (S.Valid()) return S;
    }
  }

  bool TimedOut() const { return FTimedOut; }
  int LastError() const { return FLastError; }
  const TAddress &Winner() const { return FAddresses[FWinner]; }

private:
  struct TAttempt {
    TSocket Socket;
    size_t Index;
  };

  std::vector<TAddress> FAddresses;
  TClock::time_point FDeadline;
  TClock::time_point FNextStart = TClock::now();
  size_t FNext = 0;
  std::vector<TAttempt> FPending;
  size_t FWinner = 0;
  bool FTimedOut = false;
  int FLastError = 0;

  bool CanStartNext() const {
    return FNext < FAddresses.size() && FPending.size() < MaxPendingConnects &&
           (FPending.empty() || TClock::now() >= FNextStart);
  }

  // The wait until the next address is due or the time runs out.
  int WaitMs(TClock::time_point Now) const {
    TClock::time_point Until = FDeadline;
    if (FNext < FAddresses.size() && FPending.size() < MaxPendingConnects)
      Until = std::min(Until, FNextStart);
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Until - Now).count();
    return int(std::max<decltype(Ms)>(Ms, 0) + 1); // never wake just before it
  }

  TSocket Won(TSocket S, size_t Index) {
    FWinner = Index;
    sys::SetNonBlocking(S.Handle(), false);
    return S;
  }

  void Failed(int Err) {
    FLastError = Err;
    FNextStart = TClock::now(); // the next address at once
  }

  // Starts a non-blocking connect to the next address; the socket when it
  // connected at once.
  TSocket StartNext() {
    const size_t Index = FNext++;
    const TAddress &A = FAddresses[Index];
    TSocket S(sys::Open(A.Family, A.Type, A.Protocol));
    if (!S.Valid()) {
      Failed(sys::LastError());
      return TSocket();
    }
    sys::SetNonBlocking(S.Handle(), true);
    if (::connect(sys::TNativeSocket(S.Handle()), A.Address(), sys::TAddressLength(A.Length)) == 0)
      return Won(std::move(S), Index);
    const int Err = sys::LastError();
    if (!sys::ConnectInProgress(Err)) {
      Failed(Err);
      return TSocket();
    }
    FPending.push_back({std::move(S), Index});
    FNextStart = TClock::now() + std::chrono::milliseconds(ConnectStaggerMs);
    return TSocket();
  }

  // One wait over every pending connect; the socket of the first that
  // connected. Those that failed are dropped.
  TSocket WaitForOne(int TimeoutMs) {
    std::vector<TSocketHandle> Handles;
    for (const TAttempt &A : FPending)
      Handles.push_back(A.Socket.Handle());
    std::vector<bool> Done;
    const int R = sys::WaitConnects(Handles, Done, TimeoutMs);
    if (R < 0) {
      Failed(sys::LastError());
      FPending.clear();
      FNext = FAddresses.size(); // the wait itself broke: no way to go on
      return TSocket();
    }
    for (size_t I = 0; I < FPending.size(); ++I) {
      if (!Done[I]) continue;
      const int Err = sys::PendingError(FPending[I].Socket.Handle());
      if (Err == 0) return Won(std::move(FPending[I].Socket), FPending[I].Index);
      Failed(Err);
    }
    std::vector<TAttempt> Still;
    for (size_t I = 0; I < FPending.size(); ++I)
      if (!Done[I]) Still.push_back(std::move(FPending[I]));
    FPending = std::move(Still);
    return TSocket();
  }
};
} // namespace

TSocket Connect(const std::string &Host, uint16_t Port, int TimeoutMs) {
  sys::Startup();
  TConnectRace Race(ResolveHost(Host, Port), TimeoutMs);
  TSocket S = Race.Run();
  if (S.Valid()) {
    Preferred().Set(HostPort(Host, Port), Race.Winner().Key());
    return S;
  }
  if (Race.TimedOut()) throw Exception("Connection to " + HostPort(Host, Port) + " timed out");
  if (sys::IsRefused(Race.LastError()))
    throw Exception("Connection refused: " + HostPort(Host, Port));
  throw Exception("Cannot connect to " + HostPort(Host, Port) + ": " +
                  sys::ErrorText(Race.LastError()));
}

void SetHostResolver(THostResolver R) { Resolver().Set(std::move(R)); }

TSocket Listen(const std::string &Address, uint16_t &Port, int Backlog) {
  sys::Startup();
  TSocket S(sys::Open(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  const auto Native = sys::TNativeSocket(S.Handle());
  auto *Generic = reinterpret_cast<sockaddr *>(&A);
  sys::TAddressLength Length = sizeof A;
  if (inet_pton(AF_INET, Address.c_str(), &A.sin_addr) != 1)
    throw Exception("Cannot listen on " + Address + ": not a numeric IPv4 address");
  if (!S.Valid() || ::bind(Native, Generic, Length) != 0 || ::listen(Native, Backlog) != 0 ||
      ::getsockname(Native, Generic, &Length) != 0 || ntohs(A.sin_port) == 0)
    throw Exception("Cannot listen on " + HostPort(Address, Port) + ": " + LastErrorText());
  Port = ntohs(A.sin_port);
  return S;
}

TSocket ListenLoopback(uint16_t &Port) {
  Port = 0;
  return Listen("127.0.0.1", Port, SOMAXCONN);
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
