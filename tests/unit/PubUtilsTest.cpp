#include <gtest/gtest.h>

#include "PubUtils.h"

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
  for (const UrlCase &C : Cases) EXPECT_EQ(ExtractURLFileName(C.S), C.Expected) << "S: [" << C.S << "]";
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
  for (const UrlCase &C : Cases) EXPECT_EQ(NormalizeDir(C.S), C.Expected) << "S: [" << C.S << "]";
}

TEST(IIF, PicksByTheFlag) {
  EXPECT_EQ(IIF<std::string>(true, "yes", "no"), "yes");
  EXPECT_EQ(IIF<std::string>(false, "yes", "no"), "no");
}
