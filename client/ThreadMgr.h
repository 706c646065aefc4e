// The base of the upgrade client's worker threads: self-freeing threads that
// can be asked to stop and that reach the window only through calls run on
// the GUI thread while they wait.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/// A method that takes one 32-bit integer; empty when unassigned.
using TSyncParamProc = std::function<void(int32_t Param)>;
/// A method without arguments.
using TThreadMethod = std::function<void()>;

/// A worker thread that destroys itself when its run ends and is listed in
/// ThreadList while it exists. Create it with new; never delete it.
class TSafeThread {
public:
  /// Creates the operating-system thread suspended, lists the object and
  /// makes the calling thread the GUI thread of synchronised calls. The body
  /// begins with Start (or AfterConstruction when not CreateSuspended).
  /// Throws Exception when the system cannot create the thread.
  explicit TSafeThread(bool CreateSuspended);
  /// Leaves ThreadList; runs on the worker at the end of its run.
  virtual ~TSafeThread();
  TSafeThread(const TSafeThread &) = delete;
  TSafeThread &operator=(const TSafeThread &) = delete;

  /// Starts a thread created with CreateSuspended false; call once right
  /// after construction, so the body never begins inside a constructor.
  void AfterConstruction();
  /// Starts (resumes) the thread. After this the object may be gone at any
  /// moment: it frees itself when its body ends.
  void Start();

  /// The thread's own stop flag, else the application's terminating flag;
  /// both read afresh at each call.
  virtual bool StopRequested();
  /// Sets the thread's own stop flag and returns at once.
  virtual void Stop();
  /// Leaves ThreadList and ends the thread at once, without its end-of-run
  /// step and without destroying the object. Never from the worker itself.
  virtual void Kill();

  /// The thread's own stop flag.
  bool Terminated() const { return FTerminated.load(); }

protected:
  /// The thread body.
  virtual void Execute() = 0;
  /// End-of-run step on the worker: leaves ThreadList.
  virtual void DoTerminate();

  /// Runs Method on the GUI thread and waits for it; its failure is raised
  /// again here. On the GUI thread it runs at once. After the GUI thread's
  /// loop has ended it never returns.
  void Sync(const TThreadMethod &Method);
  /// Runs Proc(Param) on the GUI thread through Sync; an unassigned Proc
  /// returns at once and leaves FSyncProc and FSyncParam as they were.
  void SyncCall(int32_t Param, const TSyncParamProc &Proc);
  /// Queues Method to run on the GUI thread and returns at once; it runs in
  /// order with the synchronised calls, and its failure is dropped.
  void Post(TThreadMethod Method);

  TSyncParamProc FSyncProc;
  int32_t FSyncParam = 0;

private:
  void DoSyncProc();
  static DWORD WINAPI ThreadProc(LPVOID Param);

  HANDLE FHandle = nullptr;
  bool FCreateSuspended;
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

/// A lock-guarded list of 8-byte blocks that it owns.
class TEventThreadMgr {
public:
  using TBlock = std::array<uint8_t, 8>;
  ~TEventThreadMgr() { Clear(); }
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  /// Releases every block and empties the list, under the lock.
  void Clear();

private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TBlock>> FBlocks;
};

extern TEventThreadMgr EventThreadMgr;
