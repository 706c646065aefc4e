// The least a Win32 program does to download one file: one GET over a
// blocking socket, recv into a 256 KiB buffer, WriteFile of each piece. The
// peer that bench/upgrade/run holds the whole program against, under the same
// Wine. Prints the body bytes written and its own peak working set.
//
// Usage: MinimalDownload.exe <host> <port> <path> <output file>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr size_t PieceSize = 256 * 1024;
constexpr size_t MaxHeaderSize = 64 * 1024;

int Fail(const char *What) {
  std::fprintf(stderr, "MinimalDownload: %s (error %d / %lu)\n", What, WSAGetLastError(),
               GetLastError());
  return 1;
}

bool WriteAll(HANDLE File, const char *Data, size_t Size) {
  DWORD Written = 0;
  return Size == 0 || (WriteFile(File, Data, DWORD(Size), &Written, nullptr) && Written == Size);
}

int Run(const char *Host, const char *Port, const char *Path, const char *OutFile) {
  WSADATA Data;
  if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) return Fail("WSAStartup");
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo *Addr = nullptr;
  if (getaddrinfo(Host, Port, &Hints, &Addr) != 0) return Fail("getaddrinfo");
  SOCKET S = socket(Addr->ai_family, Addr->ai_socktype, Addr->ai_protocol);
  if (S == INVALID_SOCKET || connect(S, Addr->ai_addr, int(Addr->ai_addrlen)) != 0)
    return Fail("connect");
  freeaddrinfo(Addr);

  std::string Request = std::string("GET ") + Path + " HTTP/1.1\r\nHost: " + Host + ":" + Port +
                        "\r\nConnection: close\r\n\r\n";
  if (send(S, Request.data(), int(Request.size()), 0) != int(Request.size())) return Fail("send");

  HANDLE File = CreateFileA(OutFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) return Fail("CreateFile");

  std::vector<char> Buf(PieceSize);
  std::string Head;
  bool InBody = false;
  long long Bytes = 0;
  for (;;) {
    int N = recv(S, Buf.data(), int(Buf.size()), 0);
    if (N < 0) return Fail("recv");
    if (N == 0) break;
    const char *Body = Buf.data();
    size_t Size = size_t(N);
    if (!InBody) { // the header ends at the first blank line
      Head.append(Buf.data(), Size);
      size_t End = Head.find("\r\n\r\n");
      if (End == std::string::npos) {
        if (Head.size() > MaxHeaderSize) return Fail("header too long");
        continue;
      }
      if (Head.compare(0, 12, "HTTP/1.1 200") != 0) return Fail("status is not 200");
      InBody = true;
      size_t Skip = Size - (Head.size() - (End + 4));
      Body += Skip;
      Size -= Skip;
    }
    if (!WriteAll(File, Body, Size)) return Fail("WriteFile");
    Bytes += (long long)Size;
  }
  CloseHandle(File);
  closesocket(S);

  PROCESS_MEMORY_COUNTERS Mem{};
  GetProcessMemoryInfo(GetCurrentProcess(), &Mem, sizeof Mem);
  std::printf("bytes %lld peak_working_set_kib %llu\n", Bytes,
              (unsigned long long)(Mem.PeakWorkingSetSize / 1024));
  WSACleanup();
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: MinimalDownload <host> <port> <path> <output file>\n");
    return 2;
  }
  return Run(argv[1], argv[2], argv[3], argv[4]);
}
