// A small desktop application that keeps itself up to date with Brelvik: the
// caller side of the upgrade. The same source builds every release; the
// release number comes from the build (SAMPLE_APP_VERSION).
//
// "Check for updates" starts Brelvik.exe from the application's own directory
// with the six values it expects; the application closes when Brelvik sends
// it the close message. The update script's URL is read from SampleApp.ini
// beside the program ([Update] ScriptURL=...).
#include <windows.h>

#include <cstdint>
#include <string>

#ifndef SAMPLE_APP_VERSION
#error "SAMPLE_APP_VERSION must name the release being built"
#endif

namespace {

constexpr const char *AppVersion = SAMPLE_APP_VERSION;
constexpr const char *AppName = "Sample App";
constexpr const char *WindowClass = "BrelvikSampleApp";
// Registered so that no other window in the session can mistake it for its own.
constexpr const char *CloseMessageName = "BrelvikSampleApp.CloseForUpdate";
constexpr const char *UpdaterName = "Brelvik.exe";
constexpr const char *IniName = "SampleApp.ini";
constexpr const char *HelpFileName = "Help.txt";
constexpr int CheckButtonId = 100;
constexpr int ClientWidth = 360;
constexpr int ClientHeight = 150;
constexpr int Margin = 16;
constexpr int LineHeight = 20;
constexpr int ButtonWidth = 160;
constexpr int ButtonHeight = 28;
constexpr DWORD IniValueSize = 2048;

UINT CloseMessage = 0;

std::string ModuleDir() {
  char Path[MAX_PATH] = {};
  DWORD Len = GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string S(Path, Len);
  return S.substr(0, S.find_last_of("\\/") + 1);
}

std::string ScriptURL() {
  char Value[IniValueSize] = {};
  std::string Ini = ModuleDir() + IniName;
  GetPrivateProfileStringA("Update", "ScriptURL", "", Value, IniValueSize, Ini.c_str());
  return Value;
}

bool FileExists(const std::string &Path) {
  DWORD Attr = GetFileAttributesA(Path.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && !(Attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Quote(const std::string &S) { return "\"" + S + "\""; }

// Starts the updater with: script URL, our version, our display name, our
// window, the message that closes it, our process id. Brelvik does the rest.
void StartUpdater(HWND Wnd) {
  std::string URL = ScriptURL();
  if (URL.empty()) {
    MessageBoxA(Wnd, "No update address is configured (SampleApp.ini).", AppName, MB_ICONWARNING);
    return;
  }
  std::string Exe = ModuleDir() + UpdaterName;
  // Handles and registered message numbers fit in 32 bits on every Windows.
  auto WndValue = static_cast<int32_t>(reinterpret_cast<intptr_t>(Wnd));
  std::string CmdLine = Quote(Exe) + " " + Quote(URL) + " " + Quote(AppVersion) + " " +
                        Quote(AppName) + " " + std::to_string(WndValue) + " " +
                        std::to_string(CloseMessage) + " " + std::to_string(GetCurrentProcessId());
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  PROCESS_INFORMATION Info{};
  if (!CreateProcessA(Exe.c_str(), &CmdLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      ModuleDir().c_str(), &Startup, &Info)) {
    std::string Text = "Cannot start " + Exe + " (error " + std::to_string(GetLastError()) + ").";
    MessageBoxA(Wnd, Text.c_str(), AppName, MB_ICONERROR);
    return;
  }
  CloseHandle(Info.hThread);
  CloseHandle(Info.hProcess);
}

HWND AddControl(HWND Parent, const char *Class, const std::string &Text, DWORD Style, int Top,
                int Width, int Height, int Id = 0) {
  HWND Ctl = CreateWindowA(Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, Margin, Top, Width,
                           Height, Parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(Id)),
                           GetModuleHandleA(nullptr), nullptr);
  SendMessageA(Ctl, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return Ctl;
}

void CreateControls(HWND Wnd) {
  const int TextWidth = ClientWidth - 2 * Margin;
  AddControl(Wnd, "STATIC", std::string(AppName) + " version " + AppVersion, SS_LEFT, Margin,
             TextWidth, LineHeight);
  std::string Help = FileExists(ModuleDir() + HelpFileName)
                         ? std::string("Help: ") + HelpFileName + " is installed."
                         : std::string("Help: not installed.");
  AddControl(Wnd, "STATIC", Help, SS_LEFT, Margin + LineHeight, TextWidth, LineHeight);
  AddControl(Wnd, "BUTTON", "Check for updates", BS_PUSHBUTTON | WS_TABSTOP,
             ClientHeight - Margin - ButtonHeight, ButtonWidth, ButtonHeight, CheckButtonId);
}

LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (CloseMessage != 0 && Msg == CloseMessage) {
    // The updater replaces our files as soon as our window is gone, so the
    // process must be gone by then too: end it here, without returning (the
    // updater's send returns when this thread ends).
    ExitProcess(0);
  }
  switch (Msg) {
  case WM_CREATE:
    CreateControls(Wnd);
    return 0;
  case WM_COMMAND:
    if (LOWORD(WParam) == CheckButtonId && HIWORD(WParam) == BN_CLICKED) StartUpdater(Wnd);
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
}

} // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int Show) {
  CloseMessage = RegisterWindowMessageA(CloseMessageName);
  WNDCLASSA Class{};
  Class.lpfnWndProc = WndProc;
  Class.hInstance = Instance;
  Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  Class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = WindowClass;
  if (!RegisterClassA(&Class)) return 1;

  const DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT Frame{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRect(&Frame, Style, FALSE);
  std::string Caption = std::string(AppName) + " " + AppVersion;
  HWND Wnd = CreateWindowA(WindowClass, Caption.c_str(), Style, CW_USEDEFAULT, CW_USEDEFAULT,
                           Frame.right - Frame.left, Frame.bottom - Frame.top, nullptr, nullptr,
                           Instance, nullptr);
  if (!Wnd) return 1;
  ShowWindow(Wnd, Show);
  UpdateWindow(Wnd);

  MSG Msg;
  while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(Wnd, &Msg)) continue;
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  return 0;
}
