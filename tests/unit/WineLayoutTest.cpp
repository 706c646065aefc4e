// The Windows trees run under Wine with address-space randomization off
// (cmake/wine-run says why: without it about one process start in 5000 fails
// with error 1359). The setting is a Linux personality flag, inherited by every
// process that Wine starts, so a program started by a test must carry it too.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "support/TempDir.h"
#include "support/WinDriver.h"

namespace {

const unsigned long AddrNoRandomize = 0x0040000; // Linux's ADDR_NO_RANDOMIZE

// The Linux personality of a program started here with CreateProcess. Wine
// starts a Linux program the way it starts a Windows one; the shell reads its
// own personality and writes the file itself (for a Windows program the Wine
// server would open the file, and /proc/self would be the server's). Wine
// gives no handle to a Linux program, so its file is awaited.
std::string ChildPersonality() {
  const std::string Answer = windriver::BinDir() + "wine-layout.txt";
  std::string UnixName = Answer.substr(2); // without "Z:", as Linux names it
  std::replace(UnixName.begin(), UnixName.end(), '\\', '/');
  DeleteFileA(Answer.c_str());
  std::string Command = "Z:\\bin\\sh -c \"cat /proc/self/personality >'" + UnixName +
                        ".new' && mv '" + UnixName + ".new' '" + UnixName + "'\"";
  STARTUPINFOA Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Child{};
  if (!CreateProcessA(nullptr, &Command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                      &Child))
    return "the shell did not start: error " + std::to_string(GetLastError());
  for (int Waited = 0; Waited < 200; ++Waited) {
    if (windriver::PathExists(Answer)) return windriver::ReadFileText(Answer);
    Sleep(50);
  }
  return "no answer from the shell in 10 s";
}

} // namespace

TEST(WineLayout, AProgramStartedByATestRunsWithoutAddressRandomization) {
  std::string Personality = ChildPersonality();
  unsigned long Flags = 0;
  try {
    Flags = std::stoul(Personality, nullptr, 16);
  } catch (const std::exception &) {
    FAIL() << Personality;
  }
  EXPECT_NE(Flags & AddrNoRandomize, 0UL) << "personality " << Personality;
}
