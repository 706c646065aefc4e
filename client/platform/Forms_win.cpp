#include "Forms.h"

#include <commctrl.h>

#include <stdexcept>

TFont CreateFormFont(const std::string &Name, BYTE Charset, int Height) {
  TFont Font(CreateFontA(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, Charset,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, Name.c_str()));
  if (!Font) throw std::runtime_error("Cannot create the font " + Name);
  return Font;
}

TForm::~TForm() {
  if (FHandle) DestroyWindow(FHandle);
}

void TForm::Close() { SendMessageA(FHandle, WM_CLOSE, 0, 0); }

void TForm::SetCaption(const std::string &Caption) { SetWindowTextA(FHandle, Caption.c_str()); }

void TForm::CreateHandle(const char *ClassName, const std::string &Caption, DWORD Style,
                         int ClientWidth, int ClientHeight, HICON Icon, HICON SmallIcon) {
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA Class{};
  Class.cbSize = sizeof(Class);
  if (!GetClassInfoExA(Instance, ClassName, &Class)) {
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = StaticWndProc;
    Class.hInstance = Instance;
    Class.hIcon = Icon;
    Class.hIconSm = SmallIcon;
    Class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    Class.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    Class.lpszClassName = ClassName;
    if (!RegisterClassExA(&Class)) throw std::runtime_error("Cannot register the window class");
  }
  RECT Bounds{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&Bounds, Style, FALSE, 0);
  int Width = Bounds.right - Bounds.left, Height = Bounds.bottom - Bounds.top;
  // Centred on the screen (the work area, as the platform does).
  RECT Work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &Work, 0);
  int Left = Work.left + (Work.right - Work.left - Width) / 2;
  int Top = Work.top + (Work.bottom - Work.top - Height) / 2;
  CreateWindowExA(0, ClassName, Caption.c_str(), Style, Left, Top, Width, Height, nullptr, nullptr,
                  Instance, this);
  if (!FHandle) throw std::runtime_error("Cannot create the window");
}

HWND TForm::CreateControl(const char *ClassName, const std::string &Text, DWORD Style,
                          DWORD ExStyle, int Left, int Top, int Width, int Height, int Id) {
  HWND Wnd =
      CreateWindowExA(ExStyle, ClassName, Text.c_str(), WS_CHILD | Style, Left, Top, Width, Height,
                      FHandle, HMENU(INT_PTR(Id)), GetModuleHandleA(nullptr), nullptr);
  if (!Wnd) throw std::runtime_error(std::string("Cannot create a control of class ") + ClassName);
  return Wnd;
}

LRESULT TForm::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_CLOSE) {
    // The main window's close ends the application; it is destroyed with
    // its object during the clean-up.
    if (Application.MainWindow() == FHandle) {
      PostQuitMessage(0);
      return 0;
    }
    DestroyWindow(FHandle);
    return 0;
  }
  return DefWindowProcA(FHandle, Msg, WParam, LParam);
}

LRESULT CALLBACK TForm::StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto *Form = static_cast<TForm *>(reinterpret_cast<CREATESTRUCTA *>(LParam)->lpCreateParams);
    Form->FHandle = Wnd;
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, LONG_PTR(Form));
  }
  auto *Form = reinterpret_cast<TForm *>(GetWindowLongPtrA(Wnd, GWLP_USERDATA));
  if (!Form) return DefWindowProcA(Wnd, Msg, WParam, LParam);
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    Form->FHandle = nullptr;
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  // Nothing escapes into Windows: a failure of a handler is shown.
  try {
    return Form->WndProc(Msg, WParam, LParam);
  } catch (const std::exception &E) {
    Application.ShowException(E);
    return 0;
  }
}

void TProgressBar::SetMax(int32_t Max) { SendMessageA(FHandle, PBM_SETRANGE32, 0, Max); }

void TProgressBar::SetPosition(int32_t Position) {
  SendMessageA(FHandle, PBM_SETPOS, WPARAM(Position), 0);
}

int32_t TProgressBar::Max() const { return int32_t(SendMessageA(FHandle, PBM_GETRANGE, FALSE, 0)); }

int32_t TProgressBar::Position() const { return int32_t(SendMessageA(FHandle, PBM_GETPOS, 0, 0)); }
