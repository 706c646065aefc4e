// Drives Windows programs from a test: starts processes, finds their
// windows, reads their controls and waits with deadlines (never fixed sleeps).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace windriver {

constexpr int DefaultTimeoutMs = 20000;

/// A started process; the destructor terminates it if it still runs.
class Process {
public:
  Process(const std::string &Exe, const std::string &Args, const std::string &Dir = "");
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  DWORD Id() const { return FInfo.dwProcessId; }
  HANDLE Handle() const { return FInfo.hProcess; }
  /// Waits for the end; returns its exit code, or -1 at the deadline.
  long WaitExit(int TimeoutMs = DefaultTimeoutMs);

private:
  PROCESS_INFORMATION FInfo{};
};

/// Polls Cond (pumping this thread's messages) until it holds or the
/// deadline passes; returns whether it held.
bool PollUntil(const std::function<bool()> &Cond, int TimeoutMs = DefaultTimeoutMs);

/// Runs Body on a thread of its own (a worker, say, whose calls this thread
/// runs) and waits, pumping this thread's messages, until it has ended;
/// returns false at the deadline, when the thread is left to the process's
/// end.
bool RunOnThread(const std::function<void()> &Body, int TimeoutMs = DefaultTimeoutMs);

/// Visible top-level windows of a process.
std::vector<HWND> VisibleWindows(DWORD ProcessId);
/// Waits for a visible top-level window of a process with the given class
/// ("#32770" for a message box); null at the deadline.
HWND WaitForWindow(DWORD ProcessId, const std::string &ClassName, int TimeoutMs = DefaultTimeoutMs);

std::string ClassOf(HWND Wnd);
/// The text of a window of any process (WM_GETTEXT).
std::string TextOf(HWND Wnd);
/// The texts of a window's direct children of one class, in Z order.
std::vector<std::string> ChildTexts(HWND Parent, const std::string &ClassName);

/// Directory of the running test program, with a trailing backslash: the
/// programs under test are built beside it.
std::string BinDir();

} // namespace windriver
