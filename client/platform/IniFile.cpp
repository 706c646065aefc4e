#include "platform/IniFile.h"

void TIniFile::ReadSectionValues(const std::string &Section, TStringList &Lines) const {
  Lines.clear();
  TStringList Keys;
  ReadSection(Section, Keys);
  for (const std::string &Key : Keys)
    Lines.push_back(Key + "=" + ReadString(Section, Key, ""));
}
