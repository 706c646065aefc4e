#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "SplitAddrCases.h"
#include "SplitAddrCore.h"

using Tolvane::SplitAddr;
using Tolvane::SplitNonEmpty;
using Tolvane::TStringList;

namespace {
constexpr char Untouched = '\x5A'; // fills destination buffers before a call
constexpr size_t Guard = 16;       // bytes behind a buffer that must stay untouched

/// Calls SplitAddr with a buffer of exactly strlen(Src) bytes followed by a
/// guard; returns the result and the buffer with its guard.
struct Call {
  bool Ok;
  std::vector<char> Buf;
  size_t Room;
};

Call CallWithExactRoom(const char *Src) {
  Call C;
  C.Room = Src ? std::strlen(Src) : 0;
  C.Buf.assign(C.Room + Guard, Untouched);
  C.Ok = SplitAddr(Src, C.Buf.data());
  return C;
}

bool AllUntouched(const std::vector<char> &Buf, size_t From) {
  for (size_t I = From; I < Buf.size(); ++I)
    if (Buf[I] != Untouched) return false;
  return true;
}
} // namespace

struct SplitCase {
  const char *S;
  const char *Sep;
  TStringList Pieces;
};

TEST(SplitNonEmpty, DropsEmptyPiecesAndTakesAnySeparator) {
  const SplitCase Cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {",,a,,b,", ",", {"a", "b"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"abc", ",", {"abc"}},
      {" a , b ", ",", {" a ", " b "}}, // never trimmed
      {"a<>b<><>c", "<>", {"a", "b", "c"}},
      {"aaa", "aa", {"a"}},   // occurrences do not overlap
      {"aaaaa", "aa", {"a"}}, // two occurrences, then the rest
      {"a" FW "b", FW, {"a", "b"}},
      {"\xB0\xA3\xAC\xB0", FW, {"\xB0", "\xB0"}}, // bytes match across characters
      {"abc", "", {"abc"}},                       // an empty separator occurs nowhere
      {"", "", {}},
  };
  for (const SplitCase &C : Cases)
    EXPECT_EQ(SplitNonEmpty(C.S, C.Sep), C.Pieces) << "[" << C.S << "] at [" << C.Sep << "]";
}

TEST(SplitAddr, FollowsTheTable) {
  for (const SplitAddrCase &C : SplitAddrCases) {
    SCOPED_TRACE(C.What);
    const Call R = CallWithExactRoom(C.Src);
    ASSERT_EQ(R.Ok, C.Ok);
    if (C.Ok) {
      EXPECT_EQ(std::string(R.Buf.data()), C.Line);
      EXPECT_LE(std::strlen(C.Line) + 1, R.Room) << "a buffer of the source's size suffices";
      EXPECT_TRUE(AllUntouched(R.Buf, std::strlen(C.Line) + 1));
    } else {
      EXPECT_TRUE(AllUntouched(R.Buf, 0)) << "a failed call leaves the destination alone";
    }
  }
}

TEST(SplitAddr, OutputIsOneByteShorterThanTheSource) {
  const char *Src = "a" FW "b" FW "c" FW "d" FW "e";
  char Dest[32];
  ASSERT_TRUE(SplitAddr(Src, Dest));
  EXPECT_EQ(std::strlen(Src), 13u);
  EXPECT_EQ(std::strlen(Dest), 12u);
}

TEST(SplitAddr, NullDestinationFailsInsteadOfCrashing) {
  EXPECT_FALSE(SplitAddr("a" FW "b" FW "c" FW "d" FW "e", nullptr));
  EXPECT_FALSE(SplitAddr(nullptr, nullptr));
}

TEST(BuildAddrLine, LeavesTheLineAloneOnFailure) {
  std::string Line = "kept";
  EXPECT_FALSE(Tolvane::BuildAddrLine("a" FW "b", Line));
  EXPECT_EQ(Line, "kept");
}

// Each allocation of a call fails in turn: the call gives 0 and leaves the
// destination alone every time, until it gets all it needs.
TEST(SplitAddr, RunningOutOfMemoryGivesZeroAndLeavesTheDestinationAlone) {
  constexpr size_t MaxAllocations = 200;
  const char *Src = "a" FW "b" FW "c" FW "u v w x y z" FW "e" FW "f";
  size_t N = 1;
  for (; N <= MaxAllocations; ++N) {
    std::vector<char> Buf(std::strlen(Src), Untouched);
    FailingAllocator::FailFrom(N);
    const bool Ok = SplitAddr(Src, Buf.data());
    const bool Failed = FailingAllocator::Failed();
    FailingAllocator::Disarm();
    if (!Failed) {
      ASSERT_TRUE(Ok);
      EXPECT_STREQ(Buf.data(), "a,b,c,u,v,w,xyz,e");
      break;
    }
    ASSERT_FALSE(Ok) << "allocation " << N << " failed";
    ASSERT_TRUE(AllUntouched(Buf, 0)) << "allocation " << N << " failed";
  }
  EXPECT_GT(N, 1u) << "the call allocates";
  EXPECT_LE(N, MaxAllocations);
}

// Random texts built from the bytes that matter (separators, halves of them,
// blanks, commas, double-byte characters): a buffer of the source's size
// always takes the line, a successful line holds at least seven commas, and a
// failed call writes nothing.
TEST(SplitAddr, SourceSizedBufferSufficesOnRandomTexts) {
  const char *const Atoms[] = {FW,         FW,         FW,     " ",       " ",    "  ",
                               "\t",       ",",        "x",    "yz",      "\xA3", "\xAC",
                               "\xB0\xA3", "\xA1\xA1", "\x01", "\xD6\xD0"};
  constexpr int Rounds = 20000;
  constexpr int MaxAtoms = 40;
  std::mt19937 Rng(20261216);
  std::uniform_int_distribution<size_t> PickAtom(0, std::size(Atoms) - 1);
  std::uniform_int_distribution<int> PickCount(0, MaxAtoms);
  int Successes = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    std::string Src;
    for (int N = PickCount(Rng); N > 0; --N)
      Src += Atoms[PickAtom(Rng)];
    const Call R = CallWithExactRoom(Src.c_str());
    if (R.Ok) {
      ++Successes;
      const size_t Len = std::strlen(R.Buf.data());
      ASSERT_LE(Len + 1, R.Room) << "source: [" << Src << "]";
      ASSERT_TRUE(AllUntouched(R.Buf, Len + 1)) << "source: [" << Src << "]";
      ASSERT_GE(std::count(R.Buf.data(), R.Buf.data() + Len, ','), 7);
    } else {
      ASSERT_TRUE(AllUntouched(R.Buf, 0)) << "source: [" << Src << "]";
    }
  }
  EXPECT_GT(Successes, Rounds / 10) << "the generator should reach the success path often";
}
