// TCP sockets for the HTTP client and the test server. The portable part
// (Socket.cpp) is written against a handful of tiny functions that
// Socket_win.cpp (WinSock) and Socket_posix.cpp provide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// A byte stream under the HTTP code: a socket now, a TLS session later.
class TStream {
public:
  virtual ~TStream() = default;
  /// Reads up to Size bytes into Buf; returns how many, 0 when the peer has
  /// closed in an orderly way. Raises Exception when the connection breaks or
  /// nothing arrives within the stream's time limit.
  virtual size_t Read(char *Buf, size_t Size) = 0;
  /// Sends all Size bytes or raises Exception.
  virtual void Write(const char *Buf, size_t Size) = 0;
};

namespace net {

/// Native socket handle, wide enough for a WinSock SOCKET on 64 bits.
using TSocketHandle = intptr_t;
constexpr TSocketHandle InvalidSocket = -1;

/// Owns one socket and closes it.
class TSocket {
public:
  TSocket() = default;
  explicit TSocket(TSocketHandle H) : FHandle(H) {}
  ~TSocket();
  TSocket(TSocket &&Other) noexcept : FHandle(Other.Release()) {}
  TSocket &operator=(TSocket &&Other) noexcept;
  TSocket(const TSocket &) = delete;
  TSocket &operator=(const TSocket &) = delete;

  TSocketHandle Handle() const { return FHandle; }
  bool Valid() const { return FHandle != InvalidSocket; }
  TSocketHandle Release();

private:
  TSocketHandle FHandle = InvalidSocket;
};

/// How long a connect to one address may stay pending before the next
/// address of the host is tried beside it.
constexpr int ConnectStaggerMs = 250;

/// Resolves Host and connects to Port. With several addresses, the next one
/// is tried whenever the last one started has been pending for
/// ConnectStaggerMs or has failed, and the first connection that stands wins
/// (the others are dropped). The address that won is tried first by every
/// later Connect to the same host and port in this process. TimeoutMs bounds
/// the whole. Raises Exception naming the cause: host not found, connection
/// refused, timed out or another system error.
TSocket Connect(const std::string &Host, uint16_t Port, int TimeoutMs);

/// Gives host names their addresses (numeric ones, in the order to try them)
/// in place of the system's resolver, for every later Connect in this
/// process; an empty function brings the system's back. Tests use it to give
/// a name several addresses on loopback.
using THostResolver = std::function<std::vector<std::string>(const std::string &Host)>;
void SetHostResolver(THostResolver Resolver);

/// A listening socket on the numeric IPv4 Address at Port, or at a port the
/// system picks when Port is 0; Port receives it. At most Backlog connections
/// wait to be accepted. Raises Exception when that fails.
TSocket Listen(const std::string &Address, uint16_t &Port, int Backlog);

/// A listening socket on 127.0.0.1 at a port the system picks; Port receives
/// it. Raises Exception when that fails.
TSocket ListenLoopback(uint16_t &Port);

/// Waits until S can be read (data, end or error) or TimeoutMs passes;
/// true when readable. A listening socket is readable when a peer waits.
bool WaitReadable(const TSocket &S, int TimeoutMs);

/// Accepts one waiting connection; an invalid socket when there is none.
TSocket Accept(const TSocket &Listener);

/// One recv: bytes read, 0 at an orderly end, below 0 on error.
ptrdiff_t Recv(const TSocket &S, char *Buf, size_t Size);
/// One send: bytes sent, below 0 on error.
ptrdiff_t Send(const TSocket &S, const char *Buf, size_t Size);
/// Ends the sending direction: the peer reads an orderly end.
void ShutdownSend(const TSocket &S);

/// The system's text for the last socket error of this thread.
std::string LastErrorText();

/// Time limits of a connection, in milliseconds.
constexpr int DefaultConnectTimeoutMs = 15000;
constexpr int DefaultReadTimeoutMs = 30000;
constexpr int DefaultWriteTimeoutMs = 30000;

/// A connected socket as a TStream; Read and Write fail with "Connection
/// timed out" when the peer stays silent longer than the given limit (at
/// least 1 ms).
class TSocketStream : public TStream {
public:
  /// Raises Exception when the socket does not take the read limit.
  TSocketStream(TSocket S, int ReadTimeoutMs = DefaultReadTimeoutMs,
                int WriteTimeoutMs = DefaultWriteTimeoutMs);
  size_t Read(char *Buf, size_t Size) override;
  void Write(const char *Buf, size_t Size) override;

private:
  TSocket FSocket;
  int FReadTimeoutMs;
  int FWriteTimeoutMs;
};

} // namespace net
