// The base of the upgrade client's worker threads: self-freeing threads that
// can be asked to stop, and the list of those that exist, which the end of
// the program waits on. Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Win32.h"

/// A worker thread that destroys itself when its run ends and is listed in
/// ThreadList while it exists. Create it with new; never delete it.
class TSafeThread {
public:
  /// Creates the operating-system thread suspended and lists the object. The
  /// body begins with Start. Throws Exception when the system cannot create
  /// the thread.
  TSafeThread();
  /// Leaves ThreadList; runs on the worker at the end of its run, after the
  /// descendant's own parts are gone.
  virtual ~TSafeThread();
  TSafeThread(const TSafeThread &) = delete;
  TSafeThread &operator=(const TSafeThread &) = delete;

  /// Starts (resumes) the thread. After this the object may be gone at any
  /// moment: it frees itself when its body ends.
  void Start();

  /// The thread's own stop flag, else the application's terminating flag;
  /// both read afresh at each call.
  bool StopRequested() const;
  /// Sets the thread's own stop flag and returns at once.
  void Stop();

  /// The thread's own stop flag.
  bool Terminated() const { return FTerminated.load(); }

protected:
  /// The thread body.
  virtual void Execute() = 0;

private:
  static DWORD WINAPI ThreadProc(LPVOID Param);

  THandle FHandle;
  std::atomic<bool> FTerminated{false};
};

/// A lock-guarded list of the thread objects that exist.
class TThreadList {
public:
  void Add(TSafeThread *Thread);
  /// Removing an object that is not listed changes nothing.
  void Remove(TSafeThread *Thread);
  size_t Count() const;
  bool Contains(const TSafeThread *Thread) const;
  /// Waits until the list is empty or TimeoutMs has passed; returns whether
  /// it is empty.
  bool WaitForEmpty(unsigned TimeoutMs) const;

private:
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<TSafeThread *> FItems;
};

/// The registry of existing worker threads. It stays valid until the process
/// ends, so a worker still running at shut-down can leave it safely.
extern TThreadList &ThreadList;
