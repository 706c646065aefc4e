#include <gtest/gtest.h>

#include "platform/CmdLine.h"

namespace {
struct SplitCase {
  const char *CmdLine;
  std::vector<std::string> Values;
};

const SplitCase SplitCases[] = {
    {"prog.exe", {"prog.exe"}},
    {"prog.exe a b c d e f", {"prog.exe", "a", "b", "c", "d", "e", "f"}},
    {"  prog.exe\t a \r\n b  ", {"prog.exe", "a", "b"}},
    {"\"C:\\Program Files\\prog.exe\" x", {"C:\\Program Files\\prog.exe", "x"}},
    // A display name with a blank, passed in quotes: one value without them.
    {"p u 1.0 \"My App\" 1 2 3", {"p", "u", "1.0", "My App", "1", "2", "3"}},
    // A pair of quotes passes no value at all.
    {"p u 1.0 \"\" 1 2 3", {"p", "u", "1.0", "1", "2", "3"}},
    {"p \"\"\"\" \"\"  a", {"p", "a"}},
    // A quoted stretch inside a value joins what stands around it.
    {"p ab\"c d\"ef g", {"p", "abc def", "g"}},
    {"p a\"\"b", {"p", "ab"}},
    // An unterminated stretch runs to the end of the line.
    {"p \"a b", {"p", "a b"}},
    // Counting stops at the first empty value: a lone quote at the end.
    {"p a \"", {"p", "a"}},
    {"p \" b", {"p", " b"}},
    {"", {}},
    {"   ", {}},
};
} // namespace

TEST(SplitCommandLine, FollowsTheQuotingRules) {
  for (const SplitCase &C : SplitCases)
    EXPECT_EQ(SplitCommandLine(C.CmdLine), C.Values) << "command line: [" << C.CmdLine << "]";
}
