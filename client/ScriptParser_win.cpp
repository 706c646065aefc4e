#include <windows.h>

#include "ScriptParser.h"

namespace {
constexpr DWORD ModulePathSize = MAX_PATH * 4;
}

std::string ProgramFileName() {
  char Buffer[ModulePathSize];
  DWORD Len = GetModuleFileNameA(nullptr, Buffer, ModulePathSize);
  // A path cut to fit the buffer would name another directory: give none.
  if (Len == 0 || Len >= ModulePathSize) return std::string();
  return std::string(Buffer, Len);
}
