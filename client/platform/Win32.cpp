#include "Win32.h"

namespace {
constexpr DWORD ErrorTextBufferSize = 1024;
constexpr DWORD FullPathBufferSize = 1024;

// A line break, a blank or a full stop at the end of the system's text. The
// trailing byte of a double-byte character is never one of them (it is at
// least 0x40), so a text of code page 936 loses no character.
bool IsTrailing(char C) { return static_cast<unsigned char>(C) <= ' ' || C == '.'; }
} // namespace

std::string SystemErrorText(DWORD Code, const std::string &Otherwise) {
  char Buffer[ErrorTextBufferSize] = {};
  DWORD Len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             Code, 0, Buffer, ErrorTextBufferSize, nullptr);
  while (Len > 0 && IsTrailing(Buffer[Len - 1]))
    --Len;
  if (Len > 0) return std::string(Buffer, Len);
  return Otherwise.empty() ? "Error " + std::to_string(Code) : Otherwise;
}

std::string FullPath(const std::string &Path) {
  char Buffer[FullPathBufferSize];
  DWORD Len = GetFullPathNameA(Path.c_str(), FullPathBufferSize, Buffer, nullptr);
  // 0 is a failure; a value not below the buffer size is the size it would
  // need: in both cases there is no full path to give.
  if (Len == 0 || Len >= FullPathBufferSize) return std::string();
  return std::string(Buffer, Len);
}
