#include "SocketSys.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace net::sys {

void Startup() {}

TSocketHandle Open(int Family, int Type, int Protocol) {
  int S = ::socket(Family, Type | SOCK_CLOEXEC, Protocol);
  return S < 0 ? InvalidSocket : S;
}

void Close(TSocketHandle S) { ::close(int(S)); }

bool SetNonBlocking(TSocketHandle S, bool On) {
  int Flags = ::fcntl(int(S), F_GETFL, 0);
  if (Flags < 0) return false;
  Flags = On ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
  return ::fcntl(int(S), F_SETFL, Flags) == 0;
}

bool SetReadTimeout(TSocketHandle S, int TimeoutMs) {
  timeval Tv{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  return ::setsockopt(int(S), SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv) == 0;
}

int Wait(TSocketHandle S, bool ForWrite, int TimeoutMs) {
  pollfd P{int(S), short(ForWrite ? POLLOUT : POLLIN), 0};
  int R;
  do
    R = ::poll(&P, 1, TimeoutMs);
  while (R < 0 && errno == EINTR);
  return R;
}

int Connect(TSocketHandle S, const sockaddr *Addr, size_t Len) {
  return ::connect(int(S), Addr, socklen_t(Len));
}

int Bind(TSocketHandle S, const sockaddr *Addr, size_t Len) {
  int R = ::bind(int(S), Addr, socklen_t(Len));
  return R == 0 ? ::listen(int(S), SOMAXCONN) : R;
}

int LocalPort(TSocketHandle S) {
  sockaddr_in A{};
  socklen_t Len = sizeof A;
  if (::getsockname(int(S), reinterpret_cast<sockaddr *>(&A), &Len) != 0) return -1;
  return ntohs(A.sin_port);
}

TSocketHandle Accept(TSocketHandle Listener) {
  int S = ::accept4(int(Listener), nullptr, nullptr, SOCK_CLOEXEC);
  return S < 0 ? InvalidSocket : S;
}

ptrdiff_t Recv(TSocketHandle S, char *Buf, size_t Size) {
  ssize_t R;
  do
    R = ::recv(int(S), Buf, Size, 0);
  while (R < 0 && errno == EINTR);
  return R;
}

ptrdiff_t Send(TSocketHandle S, const char *Buf, size_t Size) {
  ssize_t R;
  do
    R = ::send(int(S), Buf, Size, MSG_NOSIGNAL); // a closed peer is an error, not a signal
  while (R < 0 && errno == EINTR);
  return R;
}

void ShutdownSend(TSocketHandle S) { ::shutdown(int(S), SHUT_WR); }

int PendingError(TSocketHandle S) {
  int Err = 0;
  socklen_t Len = sizeof Err;
  return ::getsockopt(int(S), SOL_SOCKET, SO_ERROR, &Err, &Len) == 0 ? Err : errno;
}

int LastError() { return errno; }
bool ConnectInProgress(int Err) { return Err == EINPROGRESS; }
bool IsRefused(int Err) { return Err == ECONNREFUSED; }
bool IsTimedOut(int Err) { return Err == ETIMEDOUT || Err == EAGAIN; }
std::string ErrorText(int Err) { return std::strerror(Err); }
std::string ResolveErrorText(int Code) { return ::gai_strerror(Code); }

} // namespace net::sys
