#include "support/WinDriver.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace windriver {

namespace {
constexpr DWORD PollIntervalMs = 20;
constexpr int TextBufferSize = 4096;

void PumpMessages() {
  MSG Msg;
  while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
}
} // namespace

Process::Process(const std::string &Exe, const std::string &Args, const std::string &Dir) {
  std::string CmdLine = "\"" + Exe + "\"" + (Args.empty() ? "" : " " + Args);
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  if (!CreateProcessA(Exe.c_str(), &CmdLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      Dir.empty() ? nullptr : Dir.c_str(), &Startup, &FInfo))
    throw std::runtime_error("cannot start " + Exe + ": error " + std::to_string(GetLastError()));
}

Process::~Process() {
  if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(FInfo.hProcess, 1);
    WaitForSingleObject(FInfo.hProcess, DefaultTimeoutMs);
  }
  CloseHandle(FInfo.hThread);
  CloseHandle(FInfo.hProcess);
}

long Process::WaitExit(int TimeoutMs) {
  DWORD Code = 0;
  bool Ended =
      PollUntil([&] { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_OBJECT_0; }, TimeoutMs);
  if (!Ended || !GetExitCodeProcess(FInfo.hProcess, &Code)) return -1;
  return long(Code);
}

bool PollUntil(const std::function<bool()> &Cond, int TimeoutMs) {
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    PumpMessages();
    if (Cond()) return true;
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, PollIntervalMs, QS_ALLINPUT);
  }
}

bool RunOnThread(const std::function<void()> &Body, int TimeoutMs) {
  // Shared, so that a thread left behind at the deadline still finds it.
  auto Ended = std::make_shared<std::atomic<bool>>(false);
  std::thread Thread([Body, Ended] {
    Body();
    *Ended = true;
  });
  if (PollUntil([&] { return Ended->load(); }, TimeoutMs)) {
    Thread.join();
    return true;
  }
  Thread.detach();
  return false;
}

std::vector<HWND> VisibleWindows(DWORD ProcessId) {
  struct Search {
    DWORD Pid;
    std::vector<HWND> Found;
  } S{ProcessId, {}};
  struct Walk {
    static BOOL CALLBACK Visit(HWND Wnd, LPARAM Param) {
      auto *S = reinterpret_cast<Search *>(Param);
      DWORD Pid = 0;
      GetWindowThreadProcessId(Wnd, &Pid);
      if (Pid == S->Pid && IsWindowVisible(Wnd)) S->Found.push_back(Wnd);
      return TRUE;
    }
  };
  EnumWindows(Walk::Visit, LPARAM(&S));
  return S.Found;
}

HWND WaitForWindow(DWORD ProcessId, const std::string &ClassName, int TimeoutMs) {
  HWND Result = nullptr;
  PollUntil(
      [&] {
        for (HWND Wnd : VisibleWindows(ProcessId))
          if (ClassOf(Wnd) == ClassName) Result = Wnd;
        return Result != nullptr;
      },
      TimeoutMs);
  return Result;
}

std::string ClassOf(HWND Wnd) {
  char Name[256] = {};
  GetClassNameA(Wnd, Name, sizeof(Name));
  return Name;
}

std::string TextOf(HWND Wnd) {
  char Buffer[TextBufferSize] = {};
  DWORD_PTR Len = 0;
  if (!SendMessageTimeoutA(Wnd, WM_GETTEXT, TextBufferSize, LPARAM(Buffer), SMTO_ABORTIFHUNG, 5000,
                           &Len))
    return std::string();
  return std::string(Buffer, strnlen(Buffer, TextBufferSize));
}

std::vector<std::string> ChildTexts(HWND Parent, const std::string &ClassName) {
  std::vector<std::string> Texts;
  for (HWND Child = GetWindow(Parent, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
    if (_stricmp(ClassOf(Child).c_str(), ClassName.c_str()) == 0) Texts.push_back(TextOf(Child));
  return Texts;
}

std::string BinDir() {
  char Path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string S = Path;
  return S.substr(0, S.find_last_of('\\') + 1);
}

} // namespace windriver
