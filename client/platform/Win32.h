// The Win32 toolkit: owning handles (kernel objects, GDI objects, device
// contexts), the system's error texts and full path names. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

/// Owns a kernel handle (a file, process, thread, event, ...) and closes it.
/// Null and INVALID_HANDLE_VALUE are both "no handle": the system's functions
/// fail with one or the other, and either one tests empty here.
class THandle {
public:
  THandle() = default;
  explicit THandle(HANDLE H) : FHandle(Owned(H)) {}
  ~THandle() { Reset(); }
  THandle(THandle &&Other) noexcept : FHandle(Other.Release()) {}
  THandle &operator=(THandle &&Other) noexcept {
    Reset(Other.Release());
    return *this;
  }
  THandle(const THandle &) = delete;
  THandle &operator=(const THandle &) = delete;

  HANDLE Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }
  /// Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(FHandle, nullptr); }
  /// Closes the handle held, if any, and holds H.
  void Reset(HANDLE H = nullptr) {
    if (FHandle) CloseHandle(FHandle);
    FHandle = Owned(H);
  }

private:
  static HANDLE Owned(HANDLE H) { return H == INVALID_HANDLE_VALUE ? nullptr : H; }
  HANDLE FHandle = nullptr;
};

/// Owns a GDI object (a font, a bitmap, ...) and deletes it.
template <class T> class TGdiObject {
public:
  TGdiObject() = default;
  explicit TGdiObject(T Object) : FObject(Object) {}
  ~TGdiObject() {
    if (FObject) DeleteObject(FObject);
  }
  TGdiObject(TGdiObject &&Other) noexcept : FObject(std::exchange(Other.FObject, nullptr)) {}
  TGdiObject &operator=(TGdiObject &&Other) noexcept {
    std::swap(FObject, Other.FObject);
    return *this;
  }
  TGdiObject(const TGdiObject &) = delete;
  TGdiObject &operator=(const TGdiObject &) = delete;

  T Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

private:
  T FObject = nullptr;
};

/// The device context of one WM_PAINT: BeginPaint here, EndPaint at the end
/// of the scope.
class TPaintDC {
public:
  explicit TPaintDC(HWND Wnd) : FWnd(Wnd), FDc(BeginPaint(Wnd, &FPaint)) {}
  ~TPaintDC() { EndPaint(FWnd, &FPaint); }
  TPaintDC(const TPaintDC &) = delete;
  TPaintDC &operator=(const TPaintDC &) = delete;
  HDC Get() const { return FDc; }

private:
  HWND FWnd;
  PAINTSTRUCT FPaint{};
  HDC FDc;
};

/// A memory device context compatible with another, deleted at the end of
/// the scope.
class TMemoryDC {
public:
  explicit TMemoryDC(HDC Compatible) : FDc(CreateCompatibleDC(Compatible)) {}
  ~TMemoryDC() {
    if (FDc) DeleteDC(FDc);
  }
  TMemoryDC(const TMemoryDC &) = delete;
  TMemoryDC &operator=(const TMemoryDC &) = delete;
  HDC Get() const { return FDc; }

private:
  HDC FDc;
};

/// Selects an object into a device context for the scope and puts the one it
/// replaced back at the end.
class TSelection {
public:
  TSelection(HDC Dc, HGDIOBJ Object) : FDc(Dc), FOld(SelectObject(Dc, Object)) {}
  ~TSelection() { SelectObject(FDc, FOld); }
  TSelection(const TSelection &) = delete;
  TSelection &operator=(const TSelection &) = delete;

private:
  HDC FDc;
  HGDIOBJ FOld;
};

/// The system's text for an error code (FormatMessage), without the line
/// break, blanks and full stop it ends with, so that it can end a sentence of
/// ours; when the system has no text for the code: Otherwise, or "Error N"
/// (N the code in decimal) when Otherwise is empty.
std::string SystemErrorText(DWORD Code, const std::string &Otherwise = "");

/// The absolute form of a path (GetFullPathNameA with a buffer of 1024
/// characters); empty when the system cannot give it within that buffer.
std::string FullPath(const std::string &Path);
