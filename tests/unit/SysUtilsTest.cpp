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
