#include "TlsFront.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/SysUtils.h"
#include "support/TempDir.h"

namespace testhttp {
namespace {
constexpr auto FrontStartLimit = std::chrono::seconds(30);
constexpr auto PollStep = std::chrono::milliseconds(20);
const char *const Python = "Z:\\usr\\bin\\python3";
const char ModeSeparator = '-'; // "good-abrupt": the certificate, then the mode

bool FileExists(const std::string &Unix) {
  return GetFileAttributesA(windriver::WinePath(Unix).c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

TTlsFront::TTlsFront(uint16_t Backend, const std::vector<std::string> &Certs) {
  static int Serial = 0;
  std::string Base = std::string(BRELVIK_TLS_CERTS) + "/front-" +
                     std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Serial);
  FPortsFile = Base + ".ports";
  FStopFile = Base + ".stop";
  FLogFile = Base + ".log";
  for (const std::string *Name : {&FPortsFile, &FStopFile, &FLogFile})
    DeleteFileA(windriver::WinePath(*Name).c_str());
  std::string Cmd = std::string(Python) + " " + BRELVIK_TLS_FRONT + " --backend " +
                    std::to_string(Backend) + " --ports-file " + FPortsFile + " --stop-file " +
                    FStopFile + " --log " + FLogFile;
  for (const std::string &Name : Certs) {
    size_t Mode = Name.find(ModeSeparator);
    Cmd += " " + Name + "=" + BRELVIK_TLS_CERTS + "/" + Name.substr(0, Mode) + ".pem";
    if (Mode != std::string::npos) Cmd += "," + Name.substr(Mode + 1);
  }
  STARTUPINFOA Si{};
  Si.cb = sizeof Si;
  PROCESS_INFORMATION Pi{};
  if (!CreateProcessA(nullptr, &Cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi))
    throw Exception("cannot start the TLS front: error " + std::to_string(GetLastError()));
  // Wine starts a Unix program outside its process table: the handles in Pi
  // are not the child's (they may name unrelated objects of this process), so
  // they are left alone; the child ends by the stop file.
  auto Deadline = std::chrono::steady_clock::now() + FrontStartLimit;
  while (!FileExists(FPortsFile)) {
    if (std::chrono::steady_clock::now() > Deadline) throw Exception("the TLS front did not start");
    std::this_thread::sleep_for(PollStep);
  }
  std::ifstream F(windriver::WinePath(FPortsFile));
  std::string Name;
  int Port = 0;
  while (F >> Name >> Port)
    FPorts[Name] = uint16_t(Port);
}

TTlsFront::~TTlsFront() {
  std::ofstream(windriver::WinePath(FStopFile)) << "stop\n";
  DeleteFileA(windriver::WinePath(FPortsFile).c_str());
  DeleteFileA(windriver::WinePath(FLogFile).c_str());
}

int TTlsFront::Connections(const std::string &Cert) const {
  std::ifstream F(windriver::WinePath(FLogFile));
  int Count = 0;
  for (std::string Name; std::getline(F, Name);)
    if (Name == Cert) ++Count;
  return Count;
}

std::string TTlsFront::Url(const std::string &Cert, const std::string &Path,
                           const std::string &Host) const {
  return "https://" + Host + ":" + std::to_string(FPorts.at(Cert)) + Path;
}

} // namespace testhttp
