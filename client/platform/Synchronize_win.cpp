#include "Synchronize.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {
constexpr UINT WM_RUNSYNC = WM_APP + 1;
constexpr const char *SyncWindowClass = "BrelvikSyncWindow";

// One queued call. A synchronised call lives on the waiting worker's stack
// (Done set); a posted one owns its call and is deleted once run or dropped.
struct TSyncRequest {
  const std::function<void()> *Call;
  std::exception_ptr Failure;
  HANDLE Done;
  std::function<void()> Owned;
};

// The queue outlives every worker: it is never destroyed, so a worker still
// blocked when the process shuts down never touches a released object.
struct TSyncQueue {
  std::mutex Lock;
  std::deque<TSyncRequest *> Pending;
  bool Closed = false;
  HWND Wnd = nullptr;
  std::atomic<DWORD> GuiThreadId{0};
};

TSyncQueue &Queue() {
  static TSyncQueue *Instance = new TSyncQueue;
  return *Instance;
}

// Blocks the calling thread for good: the call it made will never run.
[[noreturn]] void BlockForever() {
  for (;;)
    Sleep(INFINITE);
}

// Runs the queued calls one at a time, in the order queued.
void RunPending() {
  TSyncQueue &Q = Queue();
  for (;;) {
    TSyncRequest *Request;
    {
      std::lock_guard<std::mutex> Guard(Q.Lock);
      if (Q.Closed || Q.Pending.empty()) return;
      Request = Q.Pending.front();
      Q.Pending.pop_front();
    }
    try {
      (*Request->Call)();
    } catch (...) {
      Request->Failure = std::current_exception();
    }
    if (Request->Done)
      SetEvent(Request->Done);
    else
      delete Request; // nobody waits for a posted call
  }
}

LRESULT CALLBACK SyncWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_RUNSYNC) {
    RunPending();
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

// An event handle that is closed when the scope ends.
class TEvent {
public:
  TEvent() : FHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    if (!FHandle) throw std::runtime_error("Cannot create an event");
  }
  ~TEvent() { CloseHandle(FHandle); }
  TEvent(const TEvent &) = delete;
  TEvent &operator=(const TEvent &) = delete;
  HANDLE Handle() const { return FHandle; }

private:
  HANDLE FHandle;
};
} // namespace

void InitSynchronize() {
  TSyncQueue &Q = Queue();
  std::lock_guard<std::mutex> Guard(Q.Lock);
  if (Q.Wnd) return;
  WNDCLASSA Class{};
  Class.lpfnWndProc = SyncWndProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = SyncWindowClass;
  RegisterClassA(&Class);
  Q.Wnd = CreateWindowA(SyncWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance,
                        nullptr);
  if (!Q.Wnd) throw std::runtime_error("Cannot create the synchronisation window");
  Q.GuiThreadId = GetCurrentThreadId();
}

bool IsGuiThread() { return Queue().GuiThreadId == GetCurrentThreadId(); }

void Synchronize(const std::function<void()> &Call) {
  if (IsGuiThread()) {
    Call();
    return;
  }
  TEvent Done;
  TSyncRequest Request{&Call, nullptr, Done.Handle(), nullptr};
  TSyncQueue &Q = Queue();
  {
    std::unique_lock<std::mutex> Guard(Q.Lock);
    if (Q.Closed || !Q.Wnd) {
      Guard.unlock();
      BlockForever();
    }
    Q.Pending.push_back(&Request);
    PostMessageA(Q.Wnd, WM_RUNSYNC, 0, 0);
  }
  WaitForSingleObject(Done.Handle(), INFINITE);
  if (Request.Failure) std::rethrow_exception(Request.Failure);
}

void PostToGui(std::function<void()> Call) {
  if (IsGuiThread()) {
    try {
      Call();
    } catch (...) {
    }
    return;
  }
  auto Request = std::make_unique<TSyncRequest>();
  Request->Owned = std::move(Call);
  Request->Call = &Request->Owned;
  TSyncQueue &Q = Queue();
  std::lock_guard<std::mutex> Guard(Q.Lock);
  if (Q.Closed || !Q.Wnd) return;
  Q.Pending.push_back(Request.release());
  PostMessageA(Q.Wnd, WM_RUNSYNC, 0, 0);
}

void CloseSynchronize() {
  TSyncQueue &Q = Queue();
  std::lock_guard<std::mutex> Guard(Q.Lock);
  // Workers whose calls are dropped stay blocked until the process ends.
  for (TSyncRequest *Request : Q.Pending)
    if (!Request->Done) delete Request;
  Q.Pending.clear();
  Q.Closed = true;
}
