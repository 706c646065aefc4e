// The native reader: parses the whole file once, on the first read, by the
// rules the Windows private-profile functions follow.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace {
constexpr size_t KeyListCutMargin = 2;

// The blanks the profile functions strip around names and values.
bool IsProfileSpace(unsigned char C) { return (C >= 9 && C <= 13) || C == 26 || C == ' '; }

std::string TrimProfile(const std::string &S) {
  size_t B = 0, E = S.size();
  while (B < E && IsProfileSpace((unsigned char)S[B]))
    ++B;
  while (E > B && IsProfileSpace((unsigned char)S[E - 1]))
    --E;
  return S.substr(B, E - B);
}

// A value in matching single or double quotes loses them.
std::string StripQuotes(const std::string &V) {
  if (V.size() >= 2 && (V.front() == '"' || V.front() == '\'') && V.back() == V.front())
    return V.substr(1, V.size() - 2);
  return V;
}

// A zero byte ends a name or value: the profile functions work on C strings.
std::string CutAtZero(const std::string &S) { return S.substr(0, S.find('\0')); }

// At most Limit bytes of S, never ending inside a double-byte character.
std::string CutToLimit(const std::string &S, size_t Limit) {
  if (S.size() <= Limit) return S;
  size_t End = 0;
  while (End < Limit) {
    size_t Step = IsLeadByte((unsigned char)S[End]) && End + 1 < S.size() ? 2 : 1;
    if (End + Step > Limit) break;
    End += Step;
  }
  return S.substr(0, End);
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
// Lines before the first header belong to a section without a name.
void AddLine(std::string Line, std::vector<TSection> &Sections) {
  Line = TrimProfile(Line);
  if (Line.empty()) return;
  if (Line[0] == '[') {
    size_t Close = Line.rfind(']');
    if (Close != std::string::npos) {
      Sections.push_back(TSection{CutAtZero(TrimProfile(Line.substr(1, Close - 1))), {}});
      return;
    }
  }
  TEntry Entry;
  size_t Eq = Line.find('=');
  if (Eq == std::string::npos) {
    Entry.Name = CutAtZero(Line);
  } else {
    Entry.Name = CutAtZero(TrimProfile(Line.substr(0, Eq)));
    Entry.HasValue = true;
    Entry.Value = CutAtZero(TrimProfile(Line.substr(Eq + 1)));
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
    FProfile->Sections.push_back(TSection());
    // A line ends at a line feed or a carriage return.
    size_t Start = 0;
    while (Start < Text.size()) {
      size_t End = Text.find_first_of("\r\n", Start);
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
  return CutToLimit(Result, MaxValueLength);
}

void TIniFile::ReadSection(const std::string &Section, TStringList &Keys) const {
  Keys.clear();
  const TSection *S = Profile().Find(Section);
  if (!S) return;
  // Room for the names, each with its zero byte. A list that reaches into
  // the last KeyListCutMargin bytes counts as cut, its last name as lost, as
  // with the Windows reader.
  size_t Room = KeyListBufferSize - KeyListCutMargin - 1;
  for (const TEntry &E : S->Entries) {
    // Comment lines and lines without "=" are not keys.
    if (!E.HasValue || (!E.Name.empty() && E.Name[0] == ';')) continue;
    // An empty name reads as the end of the list.
    if (E.Name.empty() || E.Name.size() + 1 > Room) break;
    Keys.push_back(E.Name);
    Room -= E.Name.size() + 1;
  }
}
