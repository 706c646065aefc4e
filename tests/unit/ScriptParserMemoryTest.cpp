// A failure raised while reading ends the parse with False. Macros that
// expand into ever longer texts bring one about: the expansion bounds stop
// them, and lack of memory would stop them otherwise; the native build runs
// the parse under a limit on the address space, which the Windows build has
// no way to set, so that either way the process survives.
#include <sys/resource.h>

#include <fstream>
#include <gtest/gtest.h>

#include "ScriptParser.h"
#include "support/Repeat.h"
#include "support/UpdateScript.h"

using updatescript::TTempScript;

namespace {
constexpr rlim_t Headroom = 256u << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif

// The process's present address-space size, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream Statm("/proc/self/statm");
  rlim_t Pages = 0;
  Statm >> Pages;
  return Pages * rlim_t(sysconf(_SC_PAGESIZE));
}

// Limits the address space while it lives; restores the old limit after.
class TAddressSpaceLimit {
public:
  explicit TAddressSpaceLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_AS, &FOld);
    rlimit New = FOld;
    New.rlim_cur = Bytes;
    FSet = setrlimit(RLIMIT_AS, &New) == 0;
  }
  ~TAddressSpaceLimit() {
    if (FSet) setrlimit(RLIMIT_AS, &FOld);
  }
  bool Set() const { return FSet; }

private:
  rlimit FOld{};
  bool FSet = false;
};

TEST(ScriptParserMemory, FailureWhileReadingGivesFalseAndKeepsWhatWasRead) {
  if (UnderSanitizer) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
  // A holds 2000 bytes, B 511 copies of it (1 MB); RUN asks for 511 copies
  // of B, half a gigabyte, far beyond the limit.
  const std::string Text = "[MACRO]\nA=" + std::string(2000, 'a') + "\nB=" + Repeat("$(A)", 511) +
                           "\n[RUN]\nRUN=" + Repeat("$(B)", 511) + "\n[VERSION]\nVERSION=2.1\n";
  TTempScript File(Text);
  TScriptParser Parser(File.Path(), "C:\\Tools\\");
  bool Ok = true;
  {
    TAddressSpaceLimit Limit(AddressSpaceInUse() + Headroom);
    ASSERT_TRUE(Limit.Set());
    Ok = Parser.Parse();
  }
  EXPECT_FALSE(Ok);
  ASSERT_EQ(3u, Parser.Macros().Count()); // the macros were read before the failure
  EXPECT_EQ(511u * 2000u, Parser.Macros().Items(2).Value.size());
  EXPECT_EQ("", Parser.Result().RunCmd);
  EXPECT_EQ("", Parser.Result().Version); // the sections after it were not read
}
} // namespace
