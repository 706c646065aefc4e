// The INI reader as the script parser relies on it; the same expectations in
// the native build and against the Windows profile functions.
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/UpdateScript.h"

using updatescript::MissingScriptPath;
using updatescript::TTempScript;

namespace {
TEST(IniFile, MissingFileSectionAndKeyReadAsEmpty) {
  TIniFile Missing(MissingScriptPath());
  EXPECT_EQ("", Missing.ReadString("RUN", "RUN", ""));
  EXPECT_EQ("dflt", Missing.ReadString("RUN", "RUN", "dflt"));
  TStringList Lines{"old"};
  Missing.ReadSectionValues("MACRO", Lines);
  EXPECT_TRUE(Lines.empty());

  TTempScript File("[RUN]\nRUN=x\n");
  TIniFile Ini(File.Path());
  EXPECT_EQ("", Ini.ReadString("VERSION", "VERSION", ""));
  EXPECT_EQ("", Ini.ReadString("RUN", "OTHER", ""));
  Ini.ReadSectionValues("ACTION", Lines);
  EXPECT_TRUE(Lines.empty());
}

TEST(IniFile, NamesMatchWithoutCaseAndAreTrimmed) {
  TTempScript File("[Run]\r\n  rUn  =  cmd.exe /x  \r\n[macro]\r\n A = 1 \r\n\tB\t=\r\n");
  TIniFile Ini(File.Path());
  EXPECT_EQ("cmd.exe /x", Ini.ReadString("RUN", "RUN", ""));
  TStringList Lines;
  Ini.ReadSectionValues("MACRO", Lines);
  EXPECT_EQ((TStringList{"A=1", "B="}), Lines);
}

TEST(IniFile, FirstOccurrenceWins) {
  TTempScript File("[A]\nk=1\nK=2\nj=3\n");
  TIniFile Ini(File.Path());
  EXPECT_EQ("1", Ini.ReadString("A", "k", ""));
  TStringList Lines;
  Ini.ReadSectionValues("A", Lines);
  EXPECT_EQ((TStringList{"k=1", "K=1", "j=3"}), Lines);
}

TEST(IniFile, EqualsInAValueBelongsToIt) {
  TTempScript File("[D]\nx=http://h/?a=1&b=2\n");
  TIniFile Ini(File.Path());
  TStringList Lines;
  Ini.ReadSectionValues("D", Lines);
  EXPECT_EQ((TStringList{"x=http://h/?a=1&b=2"}), Lines);
}

TEST(IniFile, CommentsAndLinesWithoutEqualsAreNoKeys) {
  TTempScript File("[S]\n;note=1\nplain line\na=1\n\nb=2\n");
  TIniFile Ini(File.Path());
  TStringList Lines;
  Ini.ReadSectionValues("S", Lines);
  EXPECT_EQ((TStringList{"a=1", "b=2"}), Lines);
}

TEST(IniFile, ValueIsCutAt2047Bytes) {
  for (size_t Len : {2046, 2047, 2048, 5000}) {
    const std::string Value(Len, 'q');
    TTempScript File("[S]\nk=" + Value + "\n");
    TIniFile Ini(File.Path());
    EXPECT_EQ(Value.substr(0, TIniFile::MaxValueLength), Ini.ReadString("S", "k", "")) << Len;
    TStringList Lines;
    Ini.ReadSectionValues("S", Lines);
    ASSERT_EQ(1u, Lines.size());
    EXPECT_EQ("k=" + Value.substr(0, TIniFile::MaxValueLength), Lines[0]);
  }
}

TEST(IniFile, KeyNamesBeyondTheListBufferAreLost) {
  // 200 names of 99 bytes: each takes 100 bytes with its zero byte, so the
  // first 163 fit whole into 16384 bytes and the 164th straddles the end.
  constexpr int Keys = 200, NameLen = 99, Whole = 163;
  std::string Text = "[S]\n";
  std::vector<std::string> Names;
  for (int I = 0; I < Keys; ++I) {
    std::string Name = "k" + std::to_string(1000 + I);
    Name.resize(NameLen, 'n');
    Names.push_back(Name);
    Text += Name + "=" + std::to_string(I) + "\n";
  }
  TTempScript File(Text);
  TIniFile Ini(File.Path());
  TStringList Lines;
  Ini.ReadSectionValues("S", Lines);
  ASSERT_EQ(size_t(Whole), Lines.size()); // the straddling name is lost whole
  for (int I = 0; I < Whole; ++I)
    EXPECT_EQ(Names[I] + "=" + std::to_string(I), Lines[I]);
  // A value of a key beyond the list still reads by its name.
  EXPECT_EQ("199", Ini.ReadString("S", Names[199], ""));
}

TEST(IniFile, LongGbkValueIsCutAtAWholeCharacter) {
  std::string Chars;
  for (int I = 0; I < 1100; ++I)
    Chars += "中";
  struct Case {
    std::string Value;
    size_t Expected;
  } Cases[] = {{Chars, 2046}, {"x" + Chars, 2047}};
  for (const Case &C : Cases) {
    TTempScript File("[S]\nk=" + C.Value + "\n");
    TIniFile Ini(File.Path());
    EXPECT_EQ(C.Value.substr(0, C.Expected), Ini.ReadString("S", "k", ""));
  }
}

TEST(IniFile, LayoutRulesOfTheText) {
  // Blanks inside the brackets, lines ended by CR alone, a zero byte ending a
  // value, quotes around a value, a later section of the same name.
  using namespace std::string_literals;
  const std::string Text = "[ A ]\ra=1\rb=\"q v\"\r[B]\nz=x\0y\nw=2\n[A]\nc=3\n"s;
  TTempScript File(Text);
  TIniFile Ini(File.Path());
  EXPECT_EQ("1", Ini.ReadString("A", "a", ""));
  EXPECT_EQ("q v", Ini.ReadString("A", "b", ""));
  EXPECT_EQ("", Ini.ReadString("A", "c", ""));
  EXPECT_EQ("x", Ini.ReadString("B", "z", ""));
  EXPECT_EQ("2", Ini.ReadString("B", "w", ""));
  TStringList Lines;
  Ini.ReadSectionValues("A", Lines);
  EXPECT_EQ((TStringList{"a=1", "b=q v"}), Lines);
}

TEST(IniFile, GbkBytesPassThrough) {
  const std::string Value = "C:\\程序\\升级俓\\说明.txt";
  TTempScript File("[中文]\n键=" + Value + "\n");
  TIniFile Ini(File.Path());
  EXPECT_EQ(Value, Ini.ReadString("中文", "键", ""));
  TStringList Lines;
  Ini.ReadSectionValues("中文", Lines);
  EXPECT_EQ((TStringList{"键=" + Value}), Lines);
}
} // namespace
