#include "ScriptParser.h"

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace {
const char *const AppMacro = "$(APP)";
const char *const SectionMacro = "MACRO";
const char *const SectionRun = "RUN";
const char *const SectionVersion = "VERSION";
const char *const SectionDownload = "DOWNLOAD";
const char *const SectionAction = "ACTION";
const char *const KeyRun = "RUN";
const char *const KeyVersion = "VERSION";
const char *const KeySupport = "SUPPORT";
constexpr char ListSeparator = ',';
constexpr char PrefixSeparator = ' ';
constexpr size_t DownloadParts = 2;

// The text before the first "=" of a section line, and the text after it.
std::string LineKey(const std::string &Line) { return Line.substr(0, Line.find('=')); }
std::string LineValue(const std::string &Line) {
  size_t Eq = Line.find('=');
  return Eq == std::string::npos ? std::string() : Line.substr(Eq + 1);
}
} // namespace

TActionKind ActionKindOfKey(const std::string &Key) {
  std::string Word = Key;
  size_t Blank = Word.find(PrefixSeparator);
  if (Blank != std::string::npos) Word.erase(0, Blank + 1);
  Word = UpperCaseAscii(Word);
  if (Word == "EXECUTE") return TActionKind::Execute;
  if (Word == "REPLACE") return TActionKind::Replace;
  if (Word == "ADD") return TActionKind::Add;
  if (Word == "DELETE") return TActionKind::Delete;
  return TActionKind::None;
}

TScriptParser::TScriptParser(const std::string &FileName)
    : TScriptParser(FileName, ExtractFilePath(ProgramFileName())) {}

TScriptParser::TScriptParser(const std::string &FileName, const std::string &AppDir)
    : FFileName(FileName), FMacros(new TMacroManager), FResult(new TScriptResult) {
  AddAppMacro(AppDir);
}

// Here, where the INI reader is a complete type.
TScriptParser::~TScriptParser() = default;

void TScriptParser::AddAppMacro(const std::string &AppDir) { FMacros->Add(AppMacro, AppDir); }

bool TScriptParser::Parse() {
  bool Ok = true;
  try {
    FIniFile.reset(new TIniFile(FFileName));
    ReadMacros();
    ReadRun();
    ReadVersion();
    ReadDownloads();
    ReadActions();
  } catch (const std::exception &) {
    // The caller reports an unreadable script with its own text.
    Ok = false;
  }
  FIniFile.reset();
  return Ok;
}

void TScriptParser::ReadMacros() {
  TStringList Lines;
  FIniFile->ReadSectionValues(SectionMacro, Lines);
  for (const std::string &Line : Lines) {
    std::string Token = "$(" + Trim(LineKey(Line)) + ")";
    std::string Value = Trim(FMacros->Expand(LineValue(Line)));
    FMacros->Add(Token, Value);
  }
}

void TScriptParser::ReadRun() {
  FResult->RunCmd = FMacros->Expand(FIniFile->ReadString(SectionRun, KeyRun, ""));
}

void TScriptParser::ReadVersion() {
  FResult->Version = FIniFile->ReadString(SectionVersion, KeyVersion, "");
  SplitString(FIniFile->ReadString(SectionVersion, KeySupport, ""), ListSeparator,
              FResult->Supports);
  for (std::string &Item : FResult->Supports)
    Item = Trim(Item);
}

void TScriptParser::ReadDownloads() {
  FResult->Downloads.clear();
  TStringList Lines, Parts;
  FIniFile->ReadSectionValues(SectionDownload, Lines);
  for (const std::string &Line : Lines) {
    SplitString(LineValue(Line), ListSeparator, Parts);
    if (Parts.size() != DownloadParts) continue;
    FResult->Downloads.push_back(
        TDownloadItem{FMacros->Expand(Trim(Parts[0])), FMacros->Expand(Trim(Parts[1]))});
  }
}

void TScriptParser::ReadActions() {
  TStringList Lines, Parts;
  FIniFile->ReadSectionValues(SectionAction, Lines);
  TActionItems &Actions = FResult->Actions;
  Actions.assign(Lines.size(), TActionItem());
  for (size_t I = 0; I < Lines.size(); ++I) {
    Actions[I].Kind = ActionKindOfKey(Trim(LineKey(Lines[I])));
    Lines[I] = LineValue(Lines[I]);
  }
  for (size_t I = 0; I < Lines.size(); ++I) {
    SplitString(Lines[I], ListSeparator, Parts);
    if (Parts.size() >= 1) Actions[I].Param1 = FMacros->Expand(Trim(Parts[0]));
    if (Parts.size() >= 2) Actions[I].Param2 = FMacros->Expand(Trim(Parts[1]));
  }
}
