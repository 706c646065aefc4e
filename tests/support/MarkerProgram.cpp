// A program for start tests: waits until "<own path>.go" exists, then writes
// "<own path>.ran" and ends. A starter that waited for it would never see the
// marker, since the test creates the go file only after the start returned.
#include <windows.h>

#include <string>

namespace {
constexpr DWORD GiveUpMs = 30000;
constexpr DWORD PollMs = 20;

bool Exists(const std::string &Name) {
  return GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

int main() {
  char Path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, Path, MAX_PATH);
  std::string Self = Path;
  DWORD Start = GetTickCount();
  while (!Exists(Self + ".go")) {
    if (GetTickCount() - Start > GiveUpMs) return 1;
    Sleep(PollMs);
  }
  HANDLE Marker = CreateFileA((Self + ".ran").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(Marker);
  return 0;
}
