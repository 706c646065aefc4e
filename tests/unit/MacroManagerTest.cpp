#include <gtest/gtest.h>

#include "Macros.h"
#include "platform/SysUtils.h"

namespace {
struct ReplaceCase {
  const char *S, *Old, *New, *Expected;
};

const ReplaceCase ReplaceCases[] = {
    {"$(APP)x.exe", "$(APP)", "C:\\P\\", "C:\\P\\x.exe"},
    {"a$(X)b$(X)c", "$(X)", "1", "a1b1c"},
    {"$(X)", "$(X)", "[$(X)]", "[$(X)]"},
    {"$(X)$(X)", "$(X)", "$(X)$(X)", "$(X)$(X)$(X)$(X)"},
    {"aaa", "aa", "b", "ba"},
    {"abb", "ab", "a", "ab"},
    {"$(x)", "$(X)", "1", "$(x)"},
    {"abc", "", "z", "abc"},
    {"a$(X)$(X)b", "$(X)", "", "ab"},
    {"$($(X)X)", "$(X)", "", "$(X)"},
    {"x$(X", "$(X)", "1", "x$(X"},
    {"", "$(X)", "1", ""},
};

TEST(MacroManager, ReplaceTable) {
  TMacroManager M;
  for (const ReplaceCase &C : ReplaceCases)
    EXPECT_EQ(C.Expected, M.Replace(C.S, C.Old, C.New))
        << "S=" << C.S << " Old=" << C.Old << " New=" << C.New;
}

struct ExpandCase {
  std::vector<TMacroItem> Items;
  const char *S, *Expected;
};

TEST(MacroManager, ExpandTable) {
  const ExpandCase Cases[] = {
      {{{"$(A)", "x$(B)"}, {"$(B)", "y"}}, "$(A)", "xy"},
      {{{"$(B)", "y"}, {"$(A)", "x$(B)"}}, "$(A)", "x$(B)"},
      {{{"$(A)", "1"}, {"$(A)", "2"}}, "$(A)$(A)", "11"},
      {{{"$(A)", "[$(A)]"}, {"$(A)", "2"}}, "$(A)", "[2]"},
      {{}, "$(A)", "$(A)"},
      {{{"$(A)", "1"}}, "$(Z)", "$(Z)"},
  };
  for (const ExpandCase &C : Cases) {
    TMacroManager M;
    for (const TMacroItem &I : C.Items)
      M.Add(I.Name, I.Value);
    EXPECT_EQ(C.Expected, M.Expand(C.S)) << "S=" << C.S << " items=" << C.Items.size();
  }
}

TEST(MacroManager, AddKeepsOrderAndDuplicates) {
  TMacroManager M;
  M.Add("$(A)", "1");
  M.Add("$(A)", "2");
  M.Add("", "x");
  ASSERT_EQ(3u, M.Count());
  EXPECT_EQ("1", M.Items(0).Value);
  EXPECT_EQ("2", M.Items(1).Value);
  EXPECT_EQ("", M.Items(2).Name);
  EXPECT_EQ("ab", M.Expand("ab")); // the empty token matches nothing
}

// A derived manager's Replace serves Expand.
class TCountingManager : public TMacroManager {
public:
  mutable int Calls = 0;
  std::string Replace(const std::string &S, const std::string &OldPattern,
                      const std::string &NewPattern) const override {
    ++Calls;
    return TMacroManager::Replace(S, OldPattern, NewPattern);
  }
};

TEST(MacroManager, ExpandGoesThroughVirtualReplace) {
  TCountingManager M;
  M.Add("$(A)", "1");
  M.Add("$(B)", "2");
  EXPECT_EQ("12", M.Expand("$(A)$(B)"));
  EXPECT_EQ(2, M.Calls);
}

constexpr size_t MiB = 1 << 20;

TEST(MacroManager, ReplaceGivesUpTo1MiBAndRaisesBeyond) {
  TMacroManager M;
  const std::string Tokens(1024, '.');
  EXPECT_EQ(MiB, M.Replace(Tokens, ".", std::string(1024, 'v')).size());
  EXPECT_THROW(M.Replace(Tokens + "x", ".", std::string(1024, 'v')), Exception);
  EXPECT_THROW(M.Replace("..", ".", std::string(MiB, 'v')), Exception);
  M.Add("$(B)", "$(A)$(A)$(A)");
  M.Add("$(A)", std::string(MiB / 2, 'v'));
  EXPECT_EQ(MiB, M.Expand("$(A)$(A)").size());
  EXPECT_THROW(M.Expand("$(B)"), Exception); // its second step would give 1.5 MiB
}

TEST(MacroManager, ExpandRaisesOnceItHasWorkedThrough256MiB) {
  // Every item reads and writes the long text once: 2 MiB a step.
  TMacroManager M;
  for (int I = 0; I < 200; ++I)
    M.Add("$(Z" + std::to_string(I) + ")", "z");
  const std::string Long(MiB, 'a');
  EXPECT_THROW(M.Expand(Long), Exception);
  TMacroManager Fresh;
  for (int I = 0; I < 100; ++I)
    Fresh.Add("$(Z" + std::to_string(I) + ")", "z");
  EXPECT_EQ(Long, Fresh.Expand(Long)); // 200 MiB: within the bound
}
} // namespace
