#include "Synchronize.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace {
constexpr UINT WM_RUNSYNC = WM_APP + 1;
constexpr const char *SyncWindowClass = "BrelvikSyncWindow";

// One queued call; lives on the waiting worker's stack.
struct TSyncRequest {
  const std::function<void()> *Call;
  std::exception_ptr Failure;
  HANDLE Done;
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
    SetEvent(Request->Done);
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
  TSyncRequest Request{&Call, nullptr, Done.Handle()};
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

void CloseSynchronize() {
  TSyncQueue &Q = Queue();
  std::lock_guard<std::mutex> Guard(Q.Lock);
  // Workers whose calls are dropped stay blocked until the process ends.
  Q.Pending.clear();
  Q.Closed = true;
}
