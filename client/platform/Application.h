// The application object: title, owned components, the message loop and the
// message boxes captioned with the title. Windows only; one global instance.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// Something the application owns and destroys at the end of the program,
/// the last created first. A component with a window can become the main
/// window.
class TComponent {
public:
  virtual ~TComponent() = default;
  /// The component's window, or null for one without (a data module).
  virtual HWND WindowHandle() const { return nullptr; }
  /// Runs once the object is stored in its global (the create handler).
  virtual void Create() {}
  /// Runs first when the application destroys the object at the end of the
  /// program (the destroy handler); a failure is shown, not passed on.
  virtual void Destroy() {}
};

class TApplication {
public:
  /// The application title: caption of every message box and of the main
  /// window (which copies it when it is created).
  const std::string &Title() const { return FTitle; }
  void SetTitle(const std::string &Title) { FTitle = Title; }

  /// Full path of the running program file.
  std::string ExeName() const;
  /// The command-line values after the program's name, and one by 1-based
  /// index (index 0 is the program's name as written; out of range: empty).
  int ParamCount() const;
  std::string ParamStr(int Index) const;

  /// Owner window of the application's boxes and shell calls: the main
  /// window once there is one, else none.
  HWND Handle() const;
  HWND MainWindow() const { return FMainForm ? FMainForm->WindowHandle() : nullptr; }

  /// Creates a T from Args, stores it in Ref before its create handler runs,
  /// and owns it. A failure of the create handler is shown in the exception
  /// box, Ref is cleared again and start-up goes on.
  template <class T, class... TArgs> void CreateForm(T *&Ref, TArgs &&...Args) {
    T *Obj = new T(std::forward<TArgs>(Args)...);
    // Owned before its create handler runs, so that whatever that handler
    // creates (the main window) counts as created later and goes first.
    Own(std::unique_ptr<TComponent>(Obj));
    Ref = Obj;
    try {
      Obj->Create();
    } catch (const std::exception &E) {
      Ref = nullptr;
      ShowException(E);
      Disown(Obj);
      return;
    }
    if (!FMainForm && Obj->WindowHandle()) FMainForm = Obj;
  }

  /// Shows the main window and dispatches messages until WM_QUIT; returns at
  /// once without a main window.
  void Run();
  /// Destroys every owned component, the last created first.
  void Finish();

  /// Set when the message loop has ended (or Terminate was called); read by
  /// worker threads.
  bool Terminated() const { return FTerminated.load(); }
  void Terminate();

  /// A modal box with Text, captioned with the title, owned by Handle().
  int MessageBox(const std::string &Text, UINT Flags) const;
  /// The standard exception box: the failure's text, an error icon.
  void ShowException(const std::exception &E) const;

private:
  void Own(std::unique_ptr<TComponent> Obj);
  /// Destroys an owned component whose creation failed.
  void Disown(TComponent *Obj);

  std::string FTitle;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  TComponent *FMainForm = nullptr;
  std::atomic<bool> FTerminated{false};
};

extern TApplication Application;
