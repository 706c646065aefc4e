#include "Application.h"

#include "CmdLine.h"
#include "Synchronize.h"

TApplication Application;

namespace {
constexpr DWORD ExeNameBufferSize = 32768;

// The show request of whoever started the process: a maximised window, or a
// minimised one without activation, is honoured; anything else shows the
// window normally.
int StartupShowCommand() {
  STARTUPINFOA Info{};
  Info.cb = sizeof(Info);
  GetStartupInfoA(&Info);
  if (Info.dwFlags & STARTF_USESHOWWINDOW) {
    switch (Info.wShowWindow) {
    case SW_SHOWMAXIMIZED:
    case SW_SHOWMINNOACTIVE:
      return Info.wShowWindow;
    case SW_MINIMIZE:
      return SW_SHOWMINNOACTIVE;
    }
  }
  return SW_SHOW;
}
} // namespace

std::string TApplication::ExeName() const {
  std::string Buffer(ExeNameBufferSize, '\0');
  DWORD Len = GetModuleFileNameA(nullptr, &Buffer[0], ExeNameBufferSize);
  Buffer.resize(Len < ExeNameBufferSize ? Len : 0);
  return Buffer;
}

int TApplication::ParamCount() const {
  return int(SplitCommandLine(GetCommandLineA()).size()) - 1;
}

std::string TApplication::ParamStr(int Index) const {
  std::vector<std::string> Values = SplitCommandLine(GetCommandLineA());
  return Index >= 0 && size_t(Index) < Values.size() ? Values[Index] : std::string();
}

HWND TApplication::Handle() const { return MainWindow(); }

void TApplication::Own(std::unique_ptr<TComponent> Obj) { FComponents.push_back(std::move(Obj)); }

void TApplication::Disown(TComponent *Obj) {
  if (Obj == FMainForm) FMainForm = nullptr;
  for (auto It = FComponents.begin(); It != FComponents.end(); ++It)
    if (It->get() == Obj) {
      FComponents.erase(It);
      return;
    }
}

void TApplication::Run() {
  HWND Main = MainWindow();
  if (!Main) return;
  ShowWindow(Main, StartupShowCommand());
  MSG Msg;
  while (GetMessageA(&Msg, nullptr, 0, 0) > 0) {
    // Dialog navigation gives the main window Tab, Enter (default button)
    // and Esc (cancel button) like a dialog box.
    HWND Current = MainWindow();
    if (Current && IsDialogMessageA(Current, &Msg)) continue;
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  Terminate();
  // No synchronised call runs once the loop has ended.
  CloseSynchronize();
}

void TApplication::Terminate() { FTerminated = true; }

void TApplication::Finish() {
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> Last = std::move(FComponents.back());
    FComponents.pop_back();
    if (Last.get() == FMainForm) FMainForm = nullptr;
    try {
      Last->Destroy();
    } catch (const std::exception &E) {
      ShowException(E);
    }
    Last.reset();
  }
}

int TApplication::MessageBox(const std::string &Text, UINT Flags) const {
  return ::MessageBoxA(Handle(), Text.c_str(), FTitle.c_str(), Flags);
}

void TApplication::ShowException(const std::exception &E) const {
  MessageBox(E.what(), MB_OK | MB_ICONERROR);
}
