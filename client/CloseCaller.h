// Closing the caller before its files are replaced: its window is asked to
// close, its process is ended when the window stays, and its end is awaited.
// Windows only.
#pragma once

#include <cstdint>
#include <functional>

/// Asked between the steps of the close request: true once the user has left
/// (the application is terminating).
using TCloseStopTest = std::function<bool()>;

/// Longest wait for the caller's process to end once its window is gone (or
/// its termination was asked for): its program file stays locked until then.
constexpr unsigned CallerEndWaitMs = 5000;

/// Closes the caller, in this order:
/// 1. sends CloseMsg to the window Wnd and waits until the caller's window
///    procedure has returned, however long that takes (only the calling
///    thread waits);
/// 2. waits up to 15 checks 200 ms apart for the window to go; when it stays,
///    terminates the process ProcessID, but only when that process owns the
///    window and is not this program;
/// 3. when that process owns the window, waits for it to end, at most
///    CallerEndWaitMs.
/// StopRequested is asked before the send, after it and throughout the
/// waits: once it answers true, nothing more is done to the caller (no
/// termination) and the answer is false. Otherwise the answer is true,
/// whether the caller closed, was terminated or survived. Raises nothing of
/// its own and reports nothing.
bool CloseCaller(int32_t Wnd, int32_t CloseMsg, int32_t ProcessID,
                 const TCloseStopTest &StopRequested);
/// Wnd is at this moment one of the top-level windows.
bool WindowExists(int32_t Wnd);
/// True when Wnd stopped being a top-level window within 15 checks 200 ms
/// apart; false when it stayed, or at once when StopRequested answers true.
bool WaitWindowClosed(int32_t Wnd, const TCloseStopTest &StopRequested);
/// Ends the process with the exit code it reports (259 while it runs);
/// nothing when it cannot be opened.
void KillProcess(int32_t PID);
