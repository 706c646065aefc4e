#include <gtest/gtest.h>

#include "platform/SysUtils.h"

namespace {
struct IntCase {
  const char *Text;
  int32_t Expected;
};

const IntCase IntCases[] = {
    {"123", 123},
    {"007", 7},
    {"+42", 42},
    {"-1", -1},
    {" 12", 12},
    {"12 ", 0},
    {"$ff", 255},
    {"x10", 16},
    {"X10", 16},
    {"0X1F", 31},
    {"0x1f", 31},
    {"-0x10", -16},
    {"$FFFFFFFF", -1},
    {"$00000000FF", 255}, // leading zeros are not significant
    {"$123456789", 0},    // nine significant digits
    {"-$80000000", int32_t(0x80000000u)},
    {"2147483647", 2147483647},
    {"2147483648", 0},
    {"-2147483648", -2147483647 - 1},
    {"-2147483649", 0},
    {"99999999999999999999", 0},
    {"0", 0},
    {"1e3", 0},
    {"abc", 0},
    {"$", 0},
    {"0x", 0},
    {"-", 0},
    {"+-5", 0},
    {"- 5", 0},
    {"\t5", 0},
    {"", 0},
};
} // namespace

TEST(StrToIntDef, ConvertsCommandLineValues) {
  for (const IntCase &C : IntCases)
    EXPECT_EQ(StrToIntDef(C.Text, 0), C.Expected) << "text: [" << C.Text << "]";
  EXPECT_EQ(StrToIntDef("junk", -7), -7);
}

TEST(Trim, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(Trim(std::string("\x01\t a b \r\n\x20", 9)), "a b");
  EXPECT_EQ(Trim(std::string("\0 \x1f", 3)), "");
  EXPECT_EQ(Trim(""), "");
  // Bytes above 127 are text, never trimmed.
  EXPECT_EQ(Trim(" \xA1\xA1 "), "\xA1\xA1");
}

TEST(ExtractFilePath, CutsAfterTheLastBackslashOrColon) {
  EXPECT_EQ(ExtractFilePath("C:\\Tools\\Upd\\prog.exe"), "C:\\Tools\\Upd\\");
  EXPECT_EQ(ExtractFilePath("C:prog.exe"), "C:");
  EXPECT_EQ(ExtractFilePath("dir/prog.exe"), "");
  EXPECT_EQ(ExtractFilePath("prog.exe"), "");
  // "淺" is 9C 5C in GBK: its second byte is no delimiter.
  EXPECT_EQ(std::string("淺"), "\x9C\x5C");
  EXPECT_EQ(ExtractFilePath("C:\\淺\\a.exe"), "C:\\淺\\");
  EXPECT_EQ(ExtractFilePath("C:\\d\\淺a.exe"), "C:\\d\\");
}

TEST(SameText, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("Replace", "REPLACE"));
  EXPECT_FALSE(SameText("Replace", "Replac"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
  EXPECT_EQ(UpperCaseAscii("ab\xe4z"), "AB\xe4Z");
}

// Sources are compiled to GBK: these two characters are 9C 5C and B6 5C,
// their second byte is the code of the backslash.
namespace {
const std::string Xu = "淺";
const std::string Gao = "禱";

struct SplitCase {
  std::string S;
  TStringList Items;
};

struct UrlCase {
  std::string S;
  std::string Expected;
};
} // namespace

TEST(SplitString, KeepsLeadingAndInnerEmptyItemsButNoTrailingOne) {
  const SplitCase Cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,b,", {"a", "b"}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {"a,,", {"a", ""}},
      {" a , b ", {" a ", " b "}},
  };
  for (const SplitCase &C : Cases) {
    TStringList List = {"stale"};
    SplitString(C.S, ',', List);
    EXPECT_EQ(List, C.Items) << "S: [" << C.S << "]";
  }
}

TEST(ExtractURLFileName, TakesTheTextAfterTheLastDelimiter) {
  const UrlCase Cases[] = {
      {"dl/pkg/new.exe", "new.exe"},
      {"C:\\dir\\new.exe", "new.exe"},
      {"new.exe", "new.exe"},
      {"dl/pkg/", ""},
      {"dl/get.php?f=new.exe", "get.php?f=new.exe"},
      {"dl/get.php?f=pkg/new.exe", "new.exe"},
      {"srv:80", "80"},
      {"", ""},
      {"http://host", "host"},
      {"http://host:8080", "8080"},
      {"http://h/%E6%96%B0.exe", "%E6%96%B0.exe"},
      // A trailing byte 0x5C belongs to its character, never a delimiter.
      {"C:\\dir\\" + Xu, Xu},
      {"C:\\dir\\a" + Xu + Gao, "a" + Xu + Gao},
      {"http://h/d/" + Xu + "b.exe", Xu + "b.exe"},
  };
  for (const UrlCase &C : Cases)
    EXPECT_EQ(ExtractURLFileName(C.S), C.Expected) << "S: [" << C.S << "]";
}

TEST(NormalizeDir, TrimsAndEndsWithOneBackslash) {
  const UrlCase Cases[] = {
      {"", ""},
      {"   ", ""},
      {" C:\\a ", "C:\\a\\"},
      {"C:\\a\\", "C:\\a\\"},
      {"C:", "C:\\"},
      {"rel/dir", "rel/dir\\"},
      // A character whose second byte is 0x5C is no trailing backslash.
      {"C:\\" + Xu, "C:\\" + Xu + "\\"},
      {"C:\\" + Xu + "\\", "C:\\" + Xu + "\\"},
  };
  for (const UrlCase &C : Cases)
    EXPECT_EQ(NormalizeDir(C.S), C.Expected) << "S: [" << C.S << "]";
}

TEST(IIF, PicksByTheFlag) {
  EXPECT_EQ(IIF<std::string>(true, "yes", "no"), "yes");
  EXPECT_EQ(IIF<std::string>(false, "yes", "no"), "no");
}
