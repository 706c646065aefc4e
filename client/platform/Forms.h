// The window stand-ins: a top-level form tied to its C++ object, child
// controls of the standard classes, the form's font and a progress bar.
// Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Application.h"
#include "Win32.h"

/// A font, deleted with its owner.
using TFont = TGdiObject<HFONT>;

/// The font Name in Charset, Height as CreateFont takes it (negative: the
/// character height in pixels). Throws std::runtime_error when the system
/// cannot create it.
TFont CreateFormFont(const std::string &Name, BYTE Charset, int Height);

/// A top-level window whose messages reach its object (tied at
/// WM_NCCREATE). Closing the application's main window posts the quit
/// message; the window itself is destroyed with the object.
class TForm : public TComponent {
public:
  ~TForm() override;
  HWND WindowHandle() const override { return FHandle; }
  HWND Handle() const { return FHandle; }
  /// The platform's close: asks the window to close (WM_CLOSE).
  void Close();
  void SetCaption(const std::string &Caption);

protected:
  /// Creates the window with the given client size, centred on the screen,
  /// not yet shown. Throws std::runtime_error when it cannot.
  void CreateHandle(const char *ClassName, const std::string &Caption, DWORD Style, int ClientWidth,
                    int ClientHeight, HICON Icon, HICON SmallIcon);
  /// Handles one message; the default closes as described above and passes
  /// the rest to DefWindowProc.
  virtual LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam);
  /// Creates a child control of a standard class.
  HWND CreateControl(const char *ClassName, const std::string &Text, DWORD Style, DWORD ExStyle,
                     int Left, int Top, int Width, int Height, int Id);

private:
  static LRESULT CALLBACK StaticWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  HWND FHandle = nullptr;
};

/// A progress bar control (msctls_progress32) with a 32-bit range from 0.
class TProgressBar {
public:
  void Attach(HWND Wnd) { FHandle = Wnd; }
  HWND Handle() const { return FHandle; }
  void SetMax(int32_t Max);
  void SetPosition(int32_t Position);
  int32_t Max() const;
  int32_t Position() const;

private:
  HWND FHandle = nullptr;
};
