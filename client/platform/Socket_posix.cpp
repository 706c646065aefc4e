#include "SocketSys.h"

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

int WaitConnects(const std::vector<TSocketHandle> &Sockets, std::vector<bool> &Done,
                 int TimeoutMs) {
  std::vector<pollfd> Polls;
  for (TSocketHandle S : Sockets)
    Polls.push_back(pollfd{int(S), POLLOUT, 0});
  int R;
  do
    R = ::poll(Polls.data(), Polls.size(), TimeoutMs);
  while (R < 0 && errno == EINTR);
  Done.assign(Sockets.size(), false);
  for (size_t I = 0; R > 0 && I < Polls.size(); ++I)
    Done[I] = Polls[I].revents != 0; // writable, or failed (POLLERR, POLLHUP)
  return R;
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
