// Closing the caller before its files are replaced: its window is asked to
// close, and its process is ended when the window stays. Windows only.
#pragma once

#include <cstdint>

/// Asks the caller's window Wnd to close with message CloseMsg (the send is
/// bounded at 10 s), waits up to 15 checks 200 ms apart for it to go, then
/// terminates the process ProcessID when that process owns the window and is
/// not this program (otherwise nothing is terminated); raises nothing of its
/// own and reports nothing.
void CloseCaller(int32_t Wnd, int32_t CloseMsg, int32_t ProcessID);
/// Wnd is at this moment one of the top-level windows.
bool WindowExists(int32_t Wnd);
/// True when Wnd stopped being a top-level window within 15 checks 200 ms apart.
bool WaitWindowClosed(int32_t Wnd);
/// Ends the process with the exit code it reports (259 while it runs);
/// nothing when it cannot be opened.
void KillProcess(int32_t PID);
