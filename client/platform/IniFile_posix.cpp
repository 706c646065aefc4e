// The native reader: parses the whole file once, on the first read, by the
// rules the Windows private-profile functions follow.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace {
// The blanks the profile functions strip around names and values.
bool IsProfileSpace(unsigned char C) { return (C >= 9 && C <= 13) || C == 26 || C == ' '; }

std::string TrimProfile(const std::string &S) {
  size_t B = 0, E = S.size();
  while (B < E && IsProfileSpace((unsigned char)S[B])) ++B;
  while (E > B && IsProfileSpace((unsigned char)S[E - 1])) --E;
  return S.substr(B, E - B);
}

// A value in matching single or double quotes loses them.
std::string StripQuotes(const std::string &V) {
  if (V.size() >= 2 && (V.front() == '"' || V.front() == '\'') && V.back() == V.front())
    return V.substr(1, V.size() - 2);
  return V;
}

struct TEntry {
  std::string Name;
  bool HasValue = false; // a line without "=" is a name alone
  std::string Value;
};

struct TSection {
  std::string Name;
  std::vector<TEntry> Entries;
};
} // namespace

struct TIniFile::TProfile {
  std::vector<TSection> Sections;

  // The first section of that name: a later one of the same name is never
  // consulted.
  const TSection *Find(const std::string &Name) const {
    const std::string Wanted = TrimProfile(Name);
    for (const TSection &S : Sections)
      if (SameText(S.Name, Wanted)) return &S;
    return nullptr;
  }
};

namespace {
// One line of the text (without its line break) into the sections so far.
void AddLine(std::string Line, std::vector<TSection> &Sections) {
  Line = TrimProfile(Line);
  if (Line.empty()) return;
  if (Line[0] == '[') {
    size_t Close = Line.rfind(']');
    if (Close != std::string::npos) {
      Sections.push_back(TSection{Line.substr(1, Close - 1), {}});
      return;
    }
  }
  if (Sections.empty()) return; // lines before the first section belong to none we read
  TEntry Entry;
  size_t Eq = Line.find('=');
  if (Eq == std::string::npos) {
    Entry.Name = Line;
  } else {
    Entry.Name = TrimProfile(Line.substr(0, Eq));
    Entry.HasValue = true;
    Entry.Value = TrimProfile(Line.substr(Eq + 1));
  }
  Sections.back().Entries.push_back(std::move(Entry));
}
} // namespace

TIniFile::TIniFile(const std::string &FileName) : FFileName(FileName) {}

TIniFile::~TIniFile() = default;

const TIniFile::TProfile &TIniFile::Profile() const {
  if (!FProfile) {
    FProfile.reset(new TProfile);
    std::ifstream In(FFileName, std::ios::binary);
    // An unreadable or missing file reads as an empty one.
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    size_t Start = 0;
    while (Start < Text.size()) {
      size_t End = Text.find('\n', Start);
      if (End == std::string::npos) End = Text.size();
      AddLine(Text.substr(Start, End - Start), FProfile->Sections);
      Start = End + 1;
    }
  }
  return *FProfile;
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const {
  std::string Result = Default;
  if (const TSection *S = Profile().Find(Section)) {
    const std::string Wanted = TrimProfile(Key);
    for (const TEntry &E : S->Entries)
      if (SameText(E.Name, Wanted)) {
        if (E.HasValue) Result = StripQuotes(E.Value);
        break;
      }
  }
  if (Result.size() > MaxValueLength) Result.resize(MaxValueLength);
  return Result;
}

void TIniFile::ReadSection(const std::string &Section, TStringList &Keys) const {
  Keys.clear();
  const TSection *S = Profile().Find(Section);
  if (!S) return;
  // Room for the names, each with its zero byte, and the final zero byte.
  size_t Room = KeyListBufferSize - 1;
  for (const TEntry &E : S->Entries) {
    // Comment lines and lines without "=" are not keys.
    if (!E.HasValue || (!E.Name.empty() && E.Name[0] == ';')) continue;
    // An empty name reads as the end of the list.
    if (E.Name.empty() || E.Name.size() + 1 > Room) break;
    Keys.push_back(E.Name);
    Room -= E.Name.size() + 1;
  }
}
