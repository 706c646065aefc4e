// Arbitrary bytes as an update script file, read by the native INI reader
// with the script parser on top. Every field must agree with what the reader
// delivers for it under the script rules. The parse must succeed, unless its
// macros grow beyond their bounds: a replay of the parser's expansions, in
// its order, must then meet the same limit.
#include "FuzzCheck.h"
#include "ScriptParser.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string AppDir = "C:\\App\\";
// Macros can multiply a text's length with every line; with few "$" in the
// script the results stay small, and larger ones only measure the memory.
constexpr size_t MaxDollars = 20;

// One scratch file per process, removed at exit (a plain array, which
// outlives every exit handler).
char ScriptName[] = "/tmp/fuzz_script_XXXXXX";

const char *ScriptPath() {
  static const bool Made = [] {
    int Fd = mkstemp(ScriptName);
    FUZZ_CHECK(Fd >= 0);
    close(Fd);
    std::atexit([] { unlink(ScriptName); });
    return true;
  }();
  (void)Made;
  return ScriptName;
}

std::string Trimmed(const std::string &S) {
  size_t B = 0, E = S.size();
  while (B < E && (unsigned char)S[B] <= ' ')
    ++B;
  while (E > B && (unsigned char)S[E - 1] <= ' ')
    --E;
  return S.substr(B, E - B);
}

// Pieces between commas; none for an empty text, no empty last piece.
TStringList Parts(const std::string &S) {
  TStringList Out;
  size_t Start = 0;
  while (Start < S.size()) {
    size_t P = S.find(',', Start);
    if (P == std::string::npos) P = S.size();
    Out.push_back(S.substr(Start, P - Start));
    Start = P + 1;
  }
  return Out;
}

TActionKind KindOf(std::string Key) {
  Key = Trimmed(Key);
  const size_t Blank = Key.find(' ');
  if (Blank != std::string::npos) Key = Key.substr(Blank + 1);
  std::transform(Key.begin(), Key.end(), Key.begin(),
                 [](char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; });
  const char *Words[] = {"EXECUTE", "REPLACE", "ADD", "DELETE"};
  for (uint8_t K = 0; K < 4; ++K)
    if (Key == Words[K]) return TActionKind(K + 1);
  return TActionKind::None;
}

std::string ValueOf(const std::string &Line) {
  const size_t Eq = Line.find('=');
  FUZZ_CHECK(Eq != std::string::npos);
  return Line.substr(Eq + 1);
}

void CheckReader(const TIniFile &Ini, const std::string &Section, TStringList &Lines) {
  Ini.ReadSectionValues(Section, Lines);
  TStringList Keys;
  Ini.ReadSection(Section, Keys);
  FUZZ_CHECK(Keys.size() == Lines.size());
  size_t Listed = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    Listed += Keys[I].size() + 1;
    FUZZ_CHECK(Lines[I].compare(0, Keys[I].size() + 1, Keys[I] + "=") == 0);
    FUZZ_CHECK(ValueOf(Lines[I]).size() <= TIniFile::MaxValueLength);
    FUZZ_CHECK(ValueOf(Lines[I]) == Ini.ReadString(Section, Keys[I], ""));
  }
  FUZZ_CHECK(Listed <= TIniFile::KeyListBufferSize);
}

// Compares every field of the parse with the reader's text. The replay
// manager makes the parser's expansions again, in the parser's order, so it
// raises exactly where the parse failed.
void CheckResult(const TScriptParser &Parser, const std::string &Path) {
  const TScriptResult &R = Parser.Result();
  const TMacroManager &M = Parser.Macros();
  FUZZ_CHECK(M.Count() >= 1 && M.Items(0).Name == "$(APP)" && M.Items(0).Value == AppDir);

  TIniFile Ini(Path);
  TStringList Lines;
  CheckReader(Ini, "MACRO", Lines);
  TMacroManager Replay; // the items above each MACRO line, then all of them
  Replay.Add("$(APP)", AppDir);
  for (size_t I = 0; I < Lines.size(); ++I) {
    const std::string Token = "$(" + Trimmed(Lines[I].substr(0, Lines[I].find('='))) + ")";
    const std::string Value = Trimmed(Replay.Expand(ValueOf(Lines[I])));
    FUZZ_CHECK(I + 1 < M.Count() && M.Items(I + 1).Name == Token && M.Items(I + 1).Value == Value);
    Replay.Add(Token, Value);
  }
  FUZZ_CHECK(M.Count() == Lines.size() + 1);

  FUZZ_CHECK(R.RunCmd == Replay.Expand(Ini.ReadString("RUN", "RUN", "")));
  FUZZ_CHECK(R.Version == Ini.ReadString("VERSION", "VERSION", ""));
  const TStringList Supports = Parts(Ini.ReadString("VERSION", "SUPPORT", ""));
  FUZZ_CHECK(R.Supports.size() == Supports.size());
  for (size_t I = 0; I < Supports.size(); ++I)
    FUZZ_CHECK(R.Supports[I] == Trimmed(Supports[I]));

  CheckReader(Ini, "DOWNLOAD", Lines);
  size_t D = 0;
  for (const std::string &Line : Lines) {
    const TStringList P = Parts(ValueOf(Line));
    if (P.size() != 2) continue;
    const std::string Source = Replay.Expand(Trimmed(P[0]));
    const std::string Target = Replay.Expand(Trimmed(P[1]));
    FUZZ_CHECK(D < R.Downloads.size());
    FUZZ_CHECK(R.Downloads[D].Source == Source && R.Downloads[D].Target == Target);
    ++D;
  }
  FUZZ_CHECK(D == R.Downloads.size());

  CheckReader(Ini, "ACTION", Lines);
  FUZZ_CHECK(R.Actions.size() == Lines.size());
  for (size_t I = 0; I < Lines.size(); ++I) {
    const TActionItem &A = R.Actions[I];
    FUZZ_CHECK(A.Kind == KindOf(Lines[I].substr(0, Lines[I].find('='))));
    const TStringList P = Parts(ValueOf(Lines[I]));
    FUZZ_CHECK(A.Param1 == (P.size() >= 1 ? Replay.Expand(Trimmed(P[0])) : std::string()));
    FUZZ_CHECK(A.Param2 == (P.size() >= 2 ? Replay.Expand(Trimmed(P[1])) : std::string()));
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (std::count(Data, Data + Size, '$') > long(MaxDollars)) return 0;
  const std::string Path = ScriptPath();
  {
    FILE *F = std::fopen(Path.c_str(), "wb");
    FUZZ_CHECK(F != nullptr);
    FUZZ_CHECK(std::fwrite(Data, 1, Size, F) == Size);
    std::fclose(F);
  }

  TScriptParser Parser(Path, AppDir);
  const bool Ok = Parser.Parse();
  try {
    CheckResult(Parser, Path);
  } catch (const Exception &) {
    FUZZ_CHECK(!Ok); // the replay met a bound where the parse did
    return 0;
  }
  FUZZ_CHECK(Ok);
  return 0;
}
