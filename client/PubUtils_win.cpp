#include <windows.h>

#include <shellapi.h>

#include "PubUtils.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"

namespace {
constexpr DWORD FullPathBufferSize = 1024;
}

std::string GetFullPath(const std::string &S) {
  char Buffer[FullPathBufferSize];
  char *FilePart = nullptr;
  DWORD Len = GetFullPathNameA(S.c_str(), FullPathBufferSize, Buffer, &FilePart);
  // 0 is a failure; a value not below the buffer size is the size it would
  // need: in both cases there is no full path to give.
  if (Len == 0 || Len >= FullPathBufferSize) return std::string();
  return std::string(Buffer, Len);
}

// No owner window: the worker calls this while the GUI thread may be
// destroying the main window, so it never reads the application's window.
intptr_t ShellExec(const std::string &FileName, const std::string &Params, const std::string &Dir,
                   int32_t ShowCmd) {
  return intptr_t(
      ShellExecuteA(nullptr, nullptr, FileName.c_str(), Params.c_str(), Dir.c_str(), ShowCmd));
}

std::string GetAppDir(const std::string &SubDir) {
  return NormalizeDir(ExtractFilePath(Application.ExeName()) + SubDir);
}

int32_t MsgBox(const std::string &Text, int32_t Flags) {
  return Application.MessageBox(Text, UINT(Flags));
}
