// The Windows trees run under Wine with address-space randomization off
// (cmake/wine-run says why: without it about one process start in 5000 fails
// with error 1359). The setting is a Linux personality flag, inherited by every
// process that Wine starts, so a program started by a test must carry it too.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

namespace {

const unsigned long AddrNoRandomize = 0x0040000; // Linux's ADDR_NO_RANDOMIZE

// This program's folder as Linux sees it ("Z:\work\x\bin" → "/work/x/bin").
std::string UnixProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path);
  dir = dir.substr(2, dir.find_last_of('\\') - 2);
  for (char &c : dir)
    if (c == '\\') c = '/';
  return dir;
}

// The Linux personality of a program started here with CreateProcess. Wine
// starts a Linux program the way it starts a Windows one; the shell reads its
// own personality and writes the file itself (for a Windows program the Wine
// server would open the file, and /proc/self would be the server's). Wine
// gives no handle to a Linux program, so its file is awaited.
std::string ChildPersonality() {
  std::string file = UnixProgramDir() + "/wine-layout.txt";
  DeleteFileA(("Z:" + file).c_str());
  std::string command =
      "Z:\\bin\\sh -c \"cat /proc/self/personality >'" + file + ".new' && mv '" + file + ".new' '" + file + "'\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return "the shell did not start: error " + std::to_string(GetLastError());
  for (int waited = 0; waited < 200; ++waited) {
    std::ifstream in("Z:" + file);
    std::string personality;
    if (in >> personality) return personality;
    Sleep(50);
  }
  return "no answer from the shell in 10 s";
}

} // namespace

TEST(WineLayout, AProgramStartedByATestRunsWithoutAddressRandomization) {
  std::string personality = ChildPersonality();
  unsigned long flags = 0;
  try {
    flags = std::stoul(personality, nullptr, 16);
  } catch (const std::exception &) {
    FAIL() << personality;
  }
  EXPECT_NE(flags & AddrNoRandomize, 0UL) << "personality " << personality;
}
