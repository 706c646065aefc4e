// Synchronised calls: a worker thread runs a call on the GUI thread and waits
// for it. Windows only: a message-only window owned by the GUI thread receives
// a posted message and runs the queued calls one at a time, in order.
#pragma once

#include <functional>

/// Makes the calling thread the GUI thread: creates the message-only window
/// that runs queued calls (once; later calls do nothing). Call it on the
/// thread that runs the message loop before a worker can make a call.
/// Throws std::runtime_error when the window cannot be created.
void InitSynchronize();

/// True on the GUI thread (the thread that called InitSynchronize).
bool IsGuiThread();

/// Runs Call on the GUI thread and returns when it has returned there; a
/// failure raised by Call is raised again here, as the same exception.
/// Called on the GUI thread, Call runs at once. Once the GUI thread's loop
/// has ended (CloseSynchronize) the call never runs and never returns: the
/// caller stays blocked until the process ends.
void Synchronize(const std::function<void()> &Call);

/// Queues Call to run on the GUI thread and returns at once, without waiting
/// for it; queued and synchronised calls run in the order they were made. A
/// failure raised by Call is dropped. Called on the GUI thread, Call runs at
/// once. Once the GUI thread's loop has ended the call is dropped.
void PostToGui(std::function<void()> Call);

/// Ends synchronised calls: queued calls are dropped without running and
/// later ones are never run. Run on the GUI thread when its loop has ended.
void CloseSynchronize();
