#include <unistd.h>

#include <vector>

#include "ScriptParser.h"

namespace {
constexpr size_t ModulePathSize = 4096;
const char *const RootDrive = "Z:";
} // namespace

// The native build names the program as Wine would: the root as drive Z:
// and backslashes for slashes, so that "$(APP)" has the same form in both
// builds.
std::string ProgramFileName() {
  std::vector<char> Buffer(ModulePathSize);
  ssize_t Len = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
  if (Len <= 0 || size_t(Len) >= Buffer.size()) return std::string();
  std::string Path(Buffer.data(), size_t(Len));
  for (char &C : Path)
    if (C == '/') C = '\\';
  return RootDrive + Path;
}
