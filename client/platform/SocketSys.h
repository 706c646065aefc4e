// The few socket calls that differ between WinSock and POSIX, behind one set
// of tiny functions (Socket_win.cpp, Socket_posix.cpp). Only Socket.cpp uses
// this header.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>
#include <vector>

#include "Socket.h"

namespace net::sys {

/// The system's own socket type and the type of an address's length: the
/// calls that read alike on both systems (connect, bind, listen,
/// getsockname) take these.
#ifdef _WIN32
using TNativeSocket = SOCKET;
using TAddressLength = int;
#else
using TNativeSocket = int;
using TAddressLength = socklen_t;
#endif

/// Makes the socket library usable (once per process; WSAStartup on Windows).
void Startup();
TSocketHandle Open(int Family, int Type, int Protocol);
void Close(TSocketHandle S);
bool SetNonBlocking(TSocketHandle S, bool On);
/// Bounds every later blocking recv on S (SO_RCVTIMEO); TimeoutMs above 0.
/// A recv that waits longer fails with an error that IsTimedOut accepts.
bool SetReadTimeout(TSocketHandle S, int TimeoutMs);
/// Waits for S to become readable (or writable); above 0 ready, 0 at the
/// time limit, below 0 on error.
int Wait(TSocketHandle S, bool ForWrite, int TimeoutMs);
/// Waits until at least one of the sockets, each with a connect under way,
/// has finished it (connected or failed) or TimeoutMs passes; Done[I] tells
/// which did. Above 0 when some did, 0 at the time limit, below 0 on error.
int WaitConnects(const std::vector<TSocketHandle> &Sockets, std::vector<bool> &Done, int TimeoutMs);
TSocketHandle Accept(TSocketHandle Listener);
ptrdiff_t Recv(TSocketHandle S, char *Buf, size_t Size);
ptrdiff_t Send(TSocketHandle S, const char *Buf, size_t Size);
void ShutdownSend(TSocketHandle S);
/// The pending error of a socket whose connect has completed (SO_ERROR).
int PendingError(TSocketHandle S);

int LastError();
/// A non-blocking connect that has started and will finish later.
bool ConnectInProgress(int Err);
bool IsRefused(int Err);
bool IsTimedOut(int Err);
std::string ErrorText(int Err);
/// Text of a getaddrinfo result code.
std::string ResolveErrorText(int Code);

} // namespace net::sys
