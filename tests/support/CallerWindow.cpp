// A stand-in for the program that starts an upgrade: one top-level window
// (class "TestCaller") with one child, and a chosen answer to the close
// message. Usage: CallerWindow.exe close|ignore|hang <message>
//   close   destroys the window and ends with exit code 0
//   ignore  answers and goes on running
//   hang    never returns from its window procedure
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {
enum class Answer { Close, Ignore, Hang };
Answer Mode = Answer::Ignore;
UINT CloseMsg = 0;

LRESULT CALLBACK CallerProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == CloseMsg && CloseMsg != 0) {
    switch (Mode) {
    case Answer::Close:
      DestroyWindow(Wnd);
      return 0;
    case Answer::Hang:
      for (;;)
        Sleep(INFINITE);
    case Answer::Ignore:
      return 0;
    }
  }
  if (Msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "close") == 0)
    Mode = Answer::Close;
  else if (std::strcmp(argv[1], "hang") == 0)
    Mode = Answer::Hang;
  CloseMsg = UINT(std::strtoul(argv[2], nullptr, 10));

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
  return 0;
}
