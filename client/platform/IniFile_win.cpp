#include <windows.h>

#include <vector>

#include "platform/IniFile.h"

// The Windows reader keeps no copy of its own: the system reads and caches
// the file.
struct TIniFile::TProfile {};

namespace {
// The key list comes back this close to its buffer's size only when the
// last name had to be cut.
constexpr size_t KeyListFullMargin = 2;
} // namespace

TIniFile::TIniFile(const std::string &FileName) : FFileName(FileName) {}

TIniFile::~TIniFile() {
  // All three null: the system drops its cached copy; nothing is written.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, FFileName.c_str());
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const {
  // Zeroed: a value cut inside a double-byte character leaves the byte
  // before the terminating zero unwritten yet within the count; the text
  // ends at that zero byte.
  char Buffer[MaxValueLength + 1] = {};
  DWORD Len = GetPrivateProfileStringA(Section.c_str(), Key.c_str(), Default.c_str(), Buffer,
                                       sizeof(Buffer), FFileName.c_str());
  std::string Value(Buffer, Len < sizeof(Buffer) ? Len : sizeof(Buffer) - 1);
  return Value.substr(0, Value.find('\0'));
}

void TIniFile::ReadSection(const std::string &Section, TStringList &Keys) const {
  Keys.clear();
  std::vector<char> Buffer(KeyListBufferSize, '\0');
  DWORD Len = GetPrivateProfileStringA(Section.c_str(), nullptr, nullptr, Buffer.data(),
                                       DWORD(Buffer.size()), FFileName.c_str());
  // Names follow one another, each ended by a zero byte; the first empty one
  // ends the list.
  const char *P = Buffer.data();
  const char *End = Buffer.data() + (Len < Buffer.size() ? Len : Buffer.size() - 1);
  while (P < End && *P != '\0') {
    std::string Name(P);
    Keys.push_back(Name);
    P += Name.size() + 1;
  }
  // A full buffer holds a last name cut to fit (or what remains of it): a
  // name that does not fit whole is lost, as it would be entirely.
  if (Len + KeyListFullMargin >= Buffer.size() && !Keys.empty()) Keys.pop_back();
}
