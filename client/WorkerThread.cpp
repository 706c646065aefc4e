#include "WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/Application.h"
#include "platform/SysUtils.h"

namespace {
// Never destroyed: a worker that outlives the application's shut-down still
// removes itself from it.
TThreadList &MakeThreadList() {
  static TThreadList *Instance = new TThreadList;
  return *Instance;
}
} // namespace

TThreadList &ThreadList = MakeThreadList();

void TThreadList::Add(TSafeThread *Thread) {
  std::lock_guard<std::mutex> Guard(FLock);
  FItems.push_back(Thread);
}

void TThreadList::Remove(TSafeThread *Thread) {
  std::lock_guard<std::mutex> Guard(FLock);
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Thread), FItems.end());
  FChanged.notify_all();
}

bool TThreadList::WaitForEmpty(unsigned TimeoutMs) const {
  std::unique_lock<std::mutex> Guard(FLock);
  return FChanged.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                           [this] { return FItems.empty(); });
}

size_t TThreadList::Count() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FItems.size();
}

bool TThreadList::Contains(const TSafeThread *Thread) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return std::find(FItems.begin(), FItems.end(), Thread) != FItems.end();
}

TSafeThread::TSafeThread() {
  // Always created suspended: the body may begin only once the descendant's
  // constructor has finished.
  FHandle.Reset(CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr));
  if (!FHandle) throw Exception("Thread creation error: error " + std::to_string(GetLastError()));
  ThreadList.Add(this);
}

TSafeThread::~TSafeThread() { ThreadList.Remove(this); }

void TSafeThread::Start() { ResumeThread(FHandle.Get()); }

bool TSafeThread::StopRequested() const { return Terminated() || Application.Terminated(); }

void TSafeThread::Stop() { FTerminated = true; }

DWORD WINAPI TSafeThread::ThreadProc(LPVOID Param) {
  auto *Self = static_cast<TSafeThread *>(Param);
  // A failure that escapes the body leaves no trace.
  try {
    if (!Self->Terminated()) Self->Execute();
  } catch (...) {
  }
  delete Self;
  return 0;
}
