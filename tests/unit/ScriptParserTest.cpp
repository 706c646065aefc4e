#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ScriptParser.h"
#include "platform/SysUtils.h"
#include "support/Repeat.h"
#include "support/UpdateScript.h"

using updatescript::MissingScriptPath;
using updatescript::TTempScript;

namespace {
const char *const AppDir = "C:\\Tools\\";
const char *const BaseUrl = "http://127.0.0.1:8080/upd/";

// The sections of the sample script, each a block of CRLF lines.
const char *const VersionBlock = "[VERSION]\r\nVERSION=2.1\r\nSUPPORT=2.0, 1.9 ,1.8\r\n";
const char *const MacroBlock =
    "[MACRO]\r\nUPD=$(APP)Upgrade\\\r\nSRV=http://127.0.0.1:8080/upd/\r\n";
const char *const DownloadBlock = "[DOWNLOAD]\r\n"
                                  "1=$(SRV)Main.exe, $(UPD)Main.exe\r\n"
                                  "2=$(SRV)Help.chm,$(UPD)Help.chm,\r\n"
                                  "3=$(SRV)Readme.txt\r\n";
const char *const ActionBlock = "[ACTION]\r\n"
                                "1 REPLACE=$(UPD)Main.exe,$(APP)Main.exe\r\n"
                                "2 add=$(UPD)Help.chm,$(APP)Help.chm\r\n"
                                "DELETE=$(APP)Old.dll\r\n"
                                "3 RENAME=$(APP)a.txt,$(APP)b.txt\r\n";
const char *const RunBlock = "[RUN]\r\nRUN=$(APP)Main.exe\r\n";

struct ParsedScript {
  bool Ok;
  std::unique_ptr<TScriptParser> Parser;
  const TScriptResult &R() const { return Parser->Result(); }
};

ParsedScript ParseText(const std::string &Text) {
  TTempScript File(Text);
  ParsedScript P{false, std::make_unique<TScriptParser>(File.Path(), AppDir)};
  P.Ok = P.Parser->Parse();
  return P;
}

void ExpectSampleResult(const ParsedScript &P) {
  ASSERT_TRUE(P.Ok);
  const TMacroManager &M = P.Parser->Macros();
  ASSERT_EQ(3u, M.Count());
  EXPECT_EQ("$(APP)", M.Items(0).Name);
  EXPECT_EQ("C:\\Tools\\", M.Items(0).Value);
  EXPECT_EQ("$(UPD)", M.Items(1).Name);
  EXPECT_EQ("C:\\Tools\\Upgrade\\", M.Items(1).Value);
  EXPECT_EQ("$(SRV)", M.Items(2).Name);
  EXPECT_EQ(BaseUrl, M.Items(2).Value);

  const TScriptResult &R = P.R();
  EXPECT_EQ("2.1", R.Version);
  EXPECT_EQ((TStringList{"2.0", "1.9", "1.8"}), R.Supports);
  EXPECT_EQ("C:\\Tools\\Main.exe", R.RunCmd);

  ASSERT_EQ(2u, R.Downloads.size());
  EXPECT_EQ(std::string(BaseUrl) + "Main.exe", R.Downloads[0].Source);
  EXPECT_EQ("C:\\Tools\\Upgrade\\Main.exe", R.Downloads[0].Target);
  EXPECT_EQ(std::string(BaseUrl) + "Help.chm", R.Downloads[1].Source);
  EXPECT_EQ("C:\\Tools\\Upgrade\\Help.chm", R.Downloads[1].Target);

  ASSERT_EQ(4u, R.Actions.size());
  EXPECT_EQ(TActionKind::Replace, R.Actions[0].Kind);
  EXPECT_EQ("C:\\Tools\\Upgrade\\Main.exe", R.Actions[0].Param1);
  EXPECT_EQ("C:\\Tools\\Main.exe", R.Actions[0].Param2);
  EXPECT_EQ(TActionKind::Add, R.Actions[1].Kind);
  EXPECT_EQ("C:\\Tools\\Upgrade\\Help.chm", R.Actions[1].Param1);
  EXPECT_EQ("C:\\Tools\\Help.chm", R.Actions[1].Param2);
  EXPECT_EQ(TActionKind::Delete, R.Actions[2].Kind);
  EXPECT_EQ("C:\\Tools\\Old.dll", R.Actions[2].Param1);
  EXPECT_EQ("", R.Actions[2].Param2);
  EXPECT_EQ(TActionKind::None, R.Actions[3].Kind);
  EXPECT_EQ("C:\\Tools\\a.txt", R.Actions[3].Param1);
  EXPECT_EQ("C:\\Tools\\b.txt", R.Actions[3].Param2);
}

TEST(ScriptParser, SampleScriptFieldByField) {
  ExpectSampleResult(
      ParseText(std::string(VersionBlock) + MacroBlock + DownloadBlock + ActionBlock + RunBlock));
}

TEST(ScriptParser, SectionOrderInTheTextDoesNotMatter) {
  std::vector<const char *> Blocks = {VersionBlock, MacroBlock, DownloadBlock, ActionBlock,
                                      RunBlock};
  std::sort(Blocks.begin(), Blocks.end());
  int Tried = 0;
  do { // all 120 orders of the five sections
    std::string Text;
    for (const char *B : Blocks)
      Text += B;
    SCOPED_TRACE(Text);
    ExpectSampleResult(ParseText(Text));
    ++Tried;
  } while (std::next_permutation(Blocks.begin(), Blocks.end()) && !HasFailure());
  EXPECT_EQ(120, Tried);
}

TEST(ScriptParser, MissingFileReadsAsEmpty) {
  TScriptParser Parser(MissingScriptPath(), AppDir);
  ASSERT_TRUE(Parser.Parse());
  const TScriptResult &R = Parser.Result();
  EXPECT_EQ("", R.Version);
  EXPECT_EQ("", R.RunCmd);
  EXPECT_TRUE(R.Supports.empty());
  EXPECT_TRUE(R.Downloads.empty());
  EXPECT_TRUE(R.Actions.empty());
  ASSERT_EQ(1u, Parser.Macros().Count());
  EXPECT_EQ("$(APP)", Parser.Macros().Items(0).Name);
}

TEST(ScriptParser, EmptyFileReadsAsEmpty) {
  ParsedScript P = ParseText("");
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ("", P.R().Version);
  EXPECT_TRUE(P.R().Downloads.empty());
  EXPECT_TRUE(P.R().Actions.empty());
  EXPECT_EQ(1u, P.Parser->Macros().Count());
}

TEST(ScriptParser, AppMacroIsTheProgramDirectory) {
  TScriptParser Parser(MissingScriptPath());
  ASSERT_EQ(1u, Parser.Macros().Count());
  const std::string Dir = Parser.Macros().Items(0).Value;
  EXPECT_EQ(ExtractFilePath(ProgramFileName()), Dir);
  ASSERT_FALSE(Dir.empty());
  EXPECT_EQ('\\', Dir.back());
  EXPECT_TRUE(ProgramFileName().size() > Dir.size());
}

struct DownloadCase {
  const char *Value;
  bool Kept;
  const char *Source, *Target;
};

TEST(ScriptParser, DownloadValues) {
  const DownloadCase Cases[] = {
      {"", false, "", ""},
      {"a", false, "", ""},
      {"a,b", true, "a", "b"},
      {"a,b,", true, "a", "b"},
      {"a,b,c", false, "", ""},
      {"a,b,,", false, "", ""},
      {",b", true, "", "b"},
      {"a,,", true, "a", ""},
      {" a , b ", true, "a", "b"},
      {"http://h/get?a=1,$(APP)f", true, "http://h/get?a=1", "C:\\Tools\\f"},
  };
  for (const DownloadCase &C : Cases) {
    SCOPED_TRACE(C.Value);
    ParsedScript P = ParseText(std::string("[DOWNLOAD]\nk=") + C.Value + "\n");
    ASSERT_TRUE(P.Ok);
    ASSERT_EQ(C.Kept ? 1u : 0u, P.R().Downloads.size());
    if (C.Kept) {
      EXPECT_EQ(C.Source, P.R().Downloads[0].Source);
      EXPECT_EQ(C.Target, P.R().Downloads[0].Target);
    }
  }
}

struct ActionKeyCase {
  const char *Key;
  TActionKind Kind;
};

const ActionKeyCase ActionKeyCases[] = {
    {"EXECUTE", TActionKind::Execute},   {"delete", TActionKind::Delete},
    {"1 REPLACE", TActionKind::Replace}, {"Step 2 ADD", TActionKind::None},
    {"REPLACE 1", TActionKind::None},    {"1  REPLACE", TActionKind::None},
    {"1\tADD", TActionKind::None},       {"9 Add", TActionKind::Add},
    {"ADDX", TActionKind::None},         {"x execute", TActionKind::Execute},
};

TEST(ScriptParser, ActionKeysInAScript) {
  std::string Text = "[ACTION]\n";
  for (const ActionKeyCase &C : ActionKeyCases)
    Text += std::string(C.Key) + "=p1,p2,p3\n";
  ParsedScript P = ParseText(Text);
  ASSERT_TRUE(P.Ok);
  const size_t N = sizeof(ActionKeyCases) / sizeof(ActionKeyCases[0]);
  ASSERT_EQ(N, P.R().Actions.size());
  for (size_t I = 0; I < N; ++I) {
    SCOPED_TRACE(ActionKeyCases[I].Key);
    EXPECT_EQ(ActionKeyCases[I].Kind, P.R().Actions[I].Kind);
    EXPECT_EQ("p1", P.R().Actions[I].Param1); // every kind carries its parameters
    EXPECT_EQ("p2", P.R().Actions[I].Param2); // the third part is ignored
  }
}

TEST(ScriptParser, ActionWordFoldsAsciiLettersOnly) {
  for (const ActionKeyCase &C : ActionKeyCases)
    EXPECT_EQ(C.Kind, ActionKindOfKey(C.Key)) << C.Key;
  // Only a to z fold: a byte above 127 or another symbol never matches.
  EXPECT_EQ(TActionKind::None, ActionKindOfKey("DELET\xC5"));
  EXPECT_EQ(TActionKind::None, ActionKindOfKey("ADD "));
  EXPECT_EQ(TActionKind::None, ActionKindOfKey(""));
}

TEST(ScriptParser, ActionValues) {
  ParsedScript P = ParseText("[ACTION]\nEXECUTE=\nDELETE= $(APP)x \nADD=,b\n");
  ASSERT_TRUE(P.Ok);
  ASSERT_EQ(3u, P.R().Actions.size());
  EXPECT_EQ("", P.R().Actions[0].Param1);
  EXPECT_EQ("", P.R().Actions[0].Param2);
  EXPECT_EQ("C:\\Tools\\x", P.R().Actions[1].Param1);
  EXPECT_EQ("", P.R().Actions[1].Param2);
  EXPECT_EQ("", P.R().Actions[2].Param1);
  EXPECT_EQ("b", P.R().Actions[2].Param2);
}

TEST(ScriptParser, MacroSectionAtTheEndStillApplies) {
  ParsedScript P = ParseText("[RUN]\nRUN=$(D)run.exe\n[DOWNLOAD]\n1=$(U)f,$(D)f\n"
                             "[ACTION]\nADD=$(D)a,$(D)b\n[MACRO]\nD=$(APP)d\\\nU=http://u/\n");
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ("C:\\Tools\\d\\run.exe", P.R().RunCmd);
  ASSERT_EQ(1u, P.R().Downloads.size());
  EXPECT_EQ("http://u/f", P.R().Downloads[0].Source);
  EXPECT_EQ("C:\\Tools\\d\\f", P.R().Downloads[0].Target);
  ASSERT_EQ(1u, P.R().Actions.size());
  EXPECT_EQ("C:\\Tools\\d\\a", P.R().Actions[0].Param1);
  EXPECT_EQ("C:\\Tools\\d\\b", P.R().Actions[0].Param2);
}

TEST(ScriptParser, MacroNamedAppDoesNotChangeTheBuiltIn) {
  ParsedScript P = ParseText("[MACRO]\nAPP=D:\\Other\\\n[RUN]\nRUN=$(APP)run.exe\n");
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ("C:\\Tools\\run.exe", P.R().RunCmd);
  ASSERT_EQ(2u, P.Parser->Macros().Count());
  EXPECT_EQ("$(APP)", P.Parser->Macros().Items(1).Name);
}

TEST(ScriptParser, MacrosInVersionSupportAndKeysStayAsWritten) {
  ParsedScript P = ParseText("[MACRO]\nV=3.0\n[VERSION]\nVERSION=$(V)\nSUPPORT=$(V), 2.0\n"
                             "[ACTION]\n$(V) DELETE=x\n");
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ("$(V)", P.R().Version);
  EXPECT_EQ((TStringList{"$(V)", "2.0"}), P.R().Supports);
  ASSERT_EQ(1u, P.R().Actions.size());
  EXPECT_EQ(TActionKind::Delete, P.R().Actions[0].Kind);
}

TEST(ScriptParser, MacroValuesSeeEarlierMacrosOnly) {
  ParsedScript P = ParseText("[MACRO]\nA=$(APP)a\\$(B)\nB=b  \nC=$(A)c\nE=\n"
                             "[RUN]\nRUN=$(E) $(C)\n"
                             "[DOWNLOAD]\n1=$(E) src,$(A)\n");
  ASSERT_TRUE(P.Ok);
  const TMacroManager &M = P.Parser->Macros();
  ASSERT_EQ(5u, M.Count());
  EXPECT_EQ("C:\\Tools\\a\\$(B)", M.Items(1).Value); // a later macro stays as its token
  EXPECT_EQ("b", M.Items(2).Value);                  // trimmed after expansion
  EXPECT_EQ("C:\\Tools\\a\\bc", M.Items(3).Value);   // B comes before C
  EXPECT_EQ("", M.Items(4).Value);
  // Where the value is used, the later item still applies; RUN is not trimmed.
  EXPECT_EQ(" C:\\Tools\\a\\bc", P.R().RunCmd);
  ASSERT_EQ(1u, P.R().Downloads.size());
  EXPECT_EQ(" src", P.R().Downloads[0].Source); // trimmed before expansion
  EXPECT_EQ("C:\\Tools\\a\\b", P.R().Downloads[0].Target);
}

TEST(ScriptParser, RepeatedMacroNameAddsAnItem) {
  ParsedScript P = ParseText("[MACRO]\nA=1\nA=2\n[RUN]\nRUN=$(A)\n");
  ASSERT_TRUE(P.Ok);
  // The reader gives both lines the value of the first.
  ASSERT_EQ(3u, P.Parser->Macros().Count());
  EXPECT_EQ("1", P.Parser->Macros().Items(1).Value);
  EXPECT_EQ("1", P.Parser->Macros().Items(2).Value);
  EXPECT_EQ("1", P.R().RunCmd);
}

TEST(ScriptParser, SupportItems) {
  struct Case {
    const char *Value;
    TStringList Items;
  } Cases[] = {
      {"2.0, 1.9 ,1.8", {"2.0", "1.9", "1.8"}},
      {"2.0,,1.8", {"2.0", "", "1.8"}},
      {"2.0,", {"2.0"}},
      {"", {}},
  };
  for (const Case &C : Cases) {
    ParsedScript P = ParseText(std::string("[VERSION]\nSUPPORT=") + C.Value + "\n");
    ASSERT_TRUE(P.Ok);
    EXPECT_EQ(C.Items, P.R().Supports) << C.Value;
  }
}

TEST(ScriptParser, RepeatedKeyGivesTwoElementsWithTheFirstValue) {
  ParsedScript P = ParseText("[DOWNLOAD]\n1=a,b\n1=c,d\n[ACTION]\n1 ADD=x,y\n1 ADD=z\n");
  ASSERT_TRUE(P.Ok);
  ASSERT_EQ(2u, P.R().Downloads.size());
  for (const TDownloadItem &D : P.R().Downloads) {
    EXPECT_EQ("a", D.Source);
    EXPECT_EQ("b", D.Target);
  }
  ASSERT_EQ(2u, P.R().Actions.size());
  for (const TActionItem &A : P.R().Actions) {
    EXPECT_EQ(TActionKind::Add, A.Kind);
    EXPECT_EQ("x", A.Param1);
    EXPECT_EQ("y", A.Param2);
  }
}

TEST(ScriptParser, ValueOverTheLimitIsCut) {
  const std::string Long(3000, 'v');
  ParsedScript P = ParseText("[RUN]\nRUN=" + Long + "\n[VERSION]\nVERSION=" + Long +
                             "\n[ACTION]\nEXECUTE=" + Long + "\n");
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ(Long.substr(0, 2047), P.R().RunCmd);
  EXPECT_EQ(Long.substr(0, 2047), P.R().Version);
  ASSERT_EQ(1u, P.R().Actions.size());
  EXPECT_EQ(Long.substr(0, 2047), P.R().Actions[0].Param1);
}

TEST(ScriptParser, GbkTextPassesThroughUnchanged) {
  // The second byte of the last character of the directory is a backslash.
  const std::string Dir = "D:\\软件\\升级俓";
  const std::string Text = "[MACRO]\n目录=" + Dir +
                           "\\\n[DOWNLOAD]\n1=http://h/中文.exe,$(目录)中文.exe\n"
                           "[ACTION]\n1 替换 ADD=$(目录)说明.txt,D:\\路径\\说明.txt\n"
                           "[VERSION]\nVERSION=版本2\n";
  ParsedScript P = ParseText(Text);
  ASSERT_TRUE(P.Ok);
  EXPECT_EQ("版本2", P.R().Version);
  ASSERT_EQ(2u, P.Parser->Macros().Count());
  EXPECT_EQ("$(目录)", P.Parser->Macros().Items(1).Name);
  EXPECT_EQ(Dir + "\\", P.Parser->Macros().Items(1).Value);
  ASSERT_EQ(1u, P.R().Downloads.size());
  EXPECT_EQ("http://h/中文.exe", P.R().Downloads[0].Source);
  EXPECT_EQ(Dir + "\\中文.exe", P.R().Downloads[0].Target);
  ASSERT_EQ(1u, P.R().Actions.size());
  EXPECT_EQ(TActionKind::None,
            P.R().Actions[0].Kind); // the word is "ADD" behind a blank: "替换 ADD"
  EXPECT_EQ(Dir + "\\说明.txt", P.R().Actions[0].Param1);
  EXPECT_EQ("D:\\路径\\说明.txt", P.R().Actions[0].Param2);
}
} // namespace

TEST(ScriptParser, MacrosThatGrowBeyond1MiBFailTheParse) {
  // A holds 2000 bytes and each further macro four copies of the one before:
  // F would hold 2 MB.
  std::string Text = "[MACRO]\r\nA=" + std::string(2000, 'a') + "\r\n";
  for (const char *Step : {"B=$(A)", "C=$(B)", "D=$(C)", "E=$(D)", "F=$(E)"})
    Text += std::string(Step, 2) + Repeat(std::string(Step + 2), 4) + "\r\n";
  ParsedScript P = ParseText(Text + VersionBlock);
  EXPECT_FALSE(P.Ok);
  ASSERT_EQ(6u, P.Parser->Macros().Count()); // "$(APP)" and A to E
  EXPECT_EQ(512000u, P.Parser->Macros().Items(5).Value.size());
  EXPECT_EQ("", P.R().Version);
}

TEST(ScriptParser, AMacroThatRefillsItselfFailsTheParse) {
  // Every further line of A holds what the lines before it made of A: the
  // value doubles with each line.
  ParsedScript P = ParseText("[MACRO]\r\nA=" + std::string(1000, 'x') + "$(A)\r\n" +
                             Repeat("A=\r\n", 20) + VersionBlock);
  EXPECT_FALSE(P.Ok);
  EXPECT_LT(P.Parser->Macros().Count(), 22u);
}

TEST(ScriptParser, LongFieldsThroughManyMacrosFailTheParse) {
  // RUN holds 800 kB, which each of 400 further macros reads and writes.
  std::string Text =
      "[MACRO]\r\nA=" + std::string(2000, 'a') + "\r\nB=" + Repeat("$(A)", 400) + "\r\n";
  for (int I = 0; I < 400; ++I)
    Text += "Z" + std::to_string(I) + "=z\r\n";
  ParsedScript P = ParseText(Text + "[RUN]\r\nRUN=$(B)\r\n" + VersionBlock);
  EXPECT_FALSE(P.Ok);
  EXPECT_EQ(403u, P.Parser->Macros().Count()); // every macro was read
  EXPECT_EQ("", P.R().RunCmd);
}
