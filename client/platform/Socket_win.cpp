#include "SocketSys.h"

#include <windows.h>

#include "Win32.h"

namespace net::sys {
namespace {
constexpr WORD WinSockVersion = MAKEWORD(2, 2);

// WinSock is started once, on first use, and cleaned up at process exit.
class TWinSockInit {
public:
  TWinSockInit() {
    WSADATA Data;
    FOk = WSAStartup(WinSockVersion, &Data) == 0;
  }
  ~TWinSockInit() {
    if (FOk) WSACleanup();
  }
  TWinSockInit(const TWinSockInit &) = delete;
  TWinSockInit &operator=(const TWinSockInit &) = delete;

private:
  bool FOk = false;
};
} // namespace

void Startup() { static TWinSockInit Init; }

TSocketHandle Open(int Family, int Type, int Protocol) {
  SOCKET S = ::socket(Family, Type, Protocol);
  return S == INVALID_SOCKET ? InvalidSocket : TSocketHandle(S);
}

void Close(TSocketHandle S) { ::closesocket(SOCKET(S)); }

bool SetNonBlocking(TSocketHandle S, bool On) {
  u_long Mode = On ? 1 : 0;
  return ::ioctlsocket(SOCKET(S), FIONBIO, &Mode) == 0;
}

bool SetReadTimeout(TSocketHandle S, int TimeoutMs) {
  DWORD Ms = DWORD(TimeoutMs);
  return ::setsockopt(SOCKET(S), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&Ms),
                      sizeof Ms) == 0;
}

int Wait(TSocketHandle S, bool ForWrite, int TimeoutMs) {
  fd_set Set, Err;
  FD_ZERO(&Set);
  FD_ZERO(&Err);
  FD_SET(SOCKET(S), &Set);
  FD_SET(SOCKET(S), &Err);
  timeval Tv{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  // A failed connect shows only in the exception set, so a wait for writing
  // watches it too. A wait for reading does not need it (a reset or the
  // peer's close makes the socket readable), and naming one socket in two
  // sets trips a race in Wine 8's server: a hang-up that arrives while it
  // checks the second entry is recorded for the first but not reported, and
  // the wait's timeout then aborts the whole Wine server.
  return ForWrite ? ::select(0, nullptr, &Set, &Err, &Tv)
                  : ::select(0, &Set, nullptr, nullptr, &Tv);
}

int WaitConnects(const std::vector<TSocketHandle> &Sockets, std::vector<bool> &Done,
                 int TimeoutMs) {
  fd_set Connected, Failed;
  FD_ZERO(&Connected);
  FD_ZERO(&Failed);
  for (TSocketHandle S : Sockets) {
    FD_SET(SOCKET(S), &Connected);
    FD_SET(SOCKET(S), &Failed); // a failed connect shows only here
  }
  timeval Tv{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  int R = ::select(0, nullptr, &Connected, &Failed, &Tv);
  Done.assign(Sockets.size(), false);
  for (size_t I = 0; R > 0 && I < Sockets.size(); ++I)
    Done[I] = FD_ISSET(SOCKET(Sockets[I]), &Connected) || FD_ISSET(SOCKET(Sockets[I]), &Failed);
  return R;
}

TSocketHandle Accept(TSocketHandle Listener) {
  SOCKET S = ::accept(SOCKET(Listener), nullptr, nullptr);
  return S == INVALID_SOCKET ? InvalidSocket : TSocketHandle(S);
}

ptrdiff_t Recv(TSocketHandle S, char *Buf, size_t Size) {
  return ::recv(SOCKET(S), Buf, int(Size > INT_MAX ? INT_MAX : Size), 0);
}

ptrdiff_t Send(TSocketHandle S, const char *Buf, size_t Size) {
  return ::send(SOCKET(S), Buf, int(Size > INT_MAX ? INT_MAX : Size), 0);
}

void ShutdownSend(TSocketHandle S) { ::shutdown(SOCKET(S), SD_SEND); }

int PendingError(TSocketHandle S) {
  int Err = 0;
  int Len = sizeof Err;
  return ::getsockopt(SOCKET(S), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&Err), &Len) == 0
             ? Err
             : WSAGetLastError();
}

int LastError() { return WSAGetLastError(); }
bool ConnectInProgress(int Err) { return Err == WSAEWOULDBLOCK || Err == WSAEINPROGRESS; }
bool IsRefused(int Err) { return Err == WSAECONNREFUSED; }
bool IsTimedOut(int Err) { return Err == WSAETIMEDOUT || Err == WSAEWOULDBLOCK; }

std::string ErrorText(int Err) { return SystemErrorText(DWORD(Err)); }

std::string ResolveErrorText(int Code) { return ErrorText(Code); }

} // namespace net::sys
