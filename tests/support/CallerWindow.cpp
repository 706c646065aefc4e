// A stand-in for the program that starts an upgrade: one top-level window
// (class "TestCaller") with one child, and a chosen answer to the close
// message. Usage: CallerWindow.exe MODE MESSAGE [MS [HELD_FILE]]
//   close        destroys the window and ends with exit code 0
//   ignore       answers and goes on running
//   hang         never returns from its window procedure
//   ask-close    asks its user in a message box, which goes on answering
//                messages, and gets "no" after MS; then as close
//   busy-close   works MS without answering any message; then as close
//   busy-ignore  works MS without answering any message; then as ignore
//   linger       destroys the window, and its process lives MS more
// HELD_FILE, when given, is kept open, with no sharing at all, until the
// process ends, as a running program keeps its own files.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {
enum class Answer { Close, Ignore, Hang, AskClose, BusyClose, BusyIgnore, Linger };
Answer Mode = Answer::Ignore;
UINT CloseMsg = 0;
DWORD ModeMs = 0;
bool Lingers = false;

const struct {
  const char *Name;
  Answer Mode;
} Modes[] = {
    {"close", Answer::Close},
    {"ignore", Answer::Ignore},
    {"hang", Answer::Hang},
    {"ask-close", Answer::AskClose},
    {"busy-close", Answer::BusyClose},
    {"busy-ignore", Answer::BusyIgnore},
    {"linger", Answer::Linger},
};

BOOL CALLBACK AnswerNo(HWND Wnd, LPARAM) {
  char Class[16] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  if (std::strcmp(Class, "#32770") == 0) PostMessageA(Wnd, WM_COMMAND, IDNO, 0);
  return TRUE;
}

// Runs inside the message box's own loop: the user says "no".
void CALLBACK AnswerTheBox(HWND, UINT, UINT_PTR Timer, DWORD) {
  KillTimer(nullptr, Timer);
  EnumThreadWindows(GetCurrentThreadId(), AnswerNo, 0);
}

// The answer to the close message.
void HandleClose(HWND Wnd) {
  switch (Mode) {
  case Answer::Hang:
    for (;;)
      Sleep(INFINITE);
  case Answer::Ignore:
    return;
  case Answer::BusyIgnore:
    Sleep(ModeMs);
    return;
  case Answer::AskClose:
    SetTimer(nullptr, 0, ModeMs, AnswerTheBox);
    MessageBoxA(Wnd, "Save changes?", "Caller", MB_YESNOCANCEL);
    break;
  case Answer::BusyClose:
    Sleep(ModeMs);
    break;
  case Answer::Linger:
    Lingers = true;
    break;
  case Answer::Close:
    break;
  }
  DestroyWindow(Wnd);
}

LRESULT CALLBACK CallerProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == CloseMsg && CloseMsg != 0) {
    HandleClose(Wnd);
    return 0;
  }
  if (Msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}
} // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 5) return 2;
  bool Known = false;
  for (const auto &M : Modes)
    if (std::strcmp(argv[1], M.Name) == 0) Mode = M.Mode, Known = true;
  if (!Known) return 2;
  CloseMsg = UINT(std::strtoul(argv[2], nullptr, 10));
  if (argc > 3) ModeMs = DWORD(std::strtoul(argv[3], nullptr, 10));
  // Closed by the end of the process only.
  if (argc > 4 && CreateFileA(argv[4], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE)
    return 3;

  HINSTANCE Instance = GetModuleHandleA(nullptr);
  WNDCLASSA Class{};
  Class.lpfnWndProc = CallerProc;
  Class.hInstance = Instance;
  Class.lpszClassName = "TestCaller";
  RegisterClassA(&Class);
  HWND Main = CreateWindowA("TestCaller", "Caller", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                            200, nullptr, nullptr, Instance, nullptr);
  CreateWindowA("STATIC", "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, Main, nullptr, Instance,
                nullptr);

  MSG Msg;
  while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  if (Lingers) Sleep(ModeMs); // flushing, unloading: its files still held
  return 0;
}
