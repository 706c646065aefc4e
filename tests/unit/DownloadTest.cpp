// The download stage against the scriptable test server, with real files in
// a fresh temporary directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptExecutor.h"
#include "platform/SysUtils.h"
#include "platform/Win32.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/UserTexts.h"

using namespace testhttp;
using namespace usertexts;
using namespace windriver;
using failuretext::FailureOf;

namespace {
constexpr size_t FileLength = 300000;
constexpr int64_t BreakAt = 100000;
constexpr int AttemptLimit = 5;
const std::string OldTarget = "the file that stood here before";

// One progress report.
struct TProgress {
  int64_t Max, Count;
  bool operator==(const TProgress &O) const { return Max == O.Max && Count == O.Count; }
};
} // namespace

class DownloadStage : public testing::Test {
protected:
  TTestHttpServer Server;
  TScriptResult Script;
  TempDir Temp{"brelvik-dl-"};
  const std::string &Dir = Temp.Path(); // fresh, with a trailing backslash
  std::vector<std::string> Events;
  std::vector<TProgress> Progress;

  void Add(const std::string &Source, const std::string &Target) {
    Script.Downloads.push_back({Source, Target});
  }

  // Runs the stage with recording handlers; returns the error text, empty
  // when the stage succeeded.
  std::string Run(TScriptExecutor &E) {
    E.OnFileBegin = [this](int32_t I) { Events.push_back("begin " + std::to_string(I)); };
    E.OnFileEnd = [this](int32_t I) { Events.push_back("end " + std::to_string(I)); };
    if (!E.OnProgress)
      E.OnProgress = [this](int64_t Max, int64_t Count) { Progress.push_back({Max, Count}); };
    return FailureOf([&] { E.DownloadFiles(); });
  }
  std::string Run() {
    TScriptExecutor E(Script);
    return Run(E);
  }

  // One download of "/f.bin", served by Route, into Dir's f.bin, which holds
  // OldTarget.
  void AddOverOldTarget(const TRoute &Route) {
    Server.Route("/f.bin", Route);
    Add(Server.Url("/f.bin"), Dir + "f.bin");
    WriteFileText(Dir + "f.bin", OldTarget);
  }

  // After a run of one download whose target Name in Dir held OldTarget:
  // Dir holds the target alone, Whole when the run succeeded (compared
  // without printing a whole body), OldTarget when it failed.
  void ExpectOutcome(const std::string &Name, const std::string &Whole, bool Succeeded) {
    const std::string Target = Dir + Name;
    EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{Name});
    if (Succeeded) {
      EXPECT_TRUE(ReadFileText(Target) == Whole);
      EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
    } else {
      EXPECT_EQ(ReadFileText(Target), OldTarget);
      EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
    }
  }

  // The progress reports of one attempt: those after the last count reset.
  static void ExpectRisingTo(const std::vector<TProgress> &P, int64_t Max, int64_t Last) {
    ASSERT_FALSE(P.empty());
    for (size_t I = 0; I < P.size(); ++I) {
      EXPECT_EQ(P[I].Max, Max);
      if (I > 0) {
        EXPECT_GT(P[I].Count, P[I - 1].Count);
      }
    }
    EXPECT_EQ(P.back().Count, Last);
  }
};

TEST_F(DownloadStage, AnEmptyListDoesNothing) {
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Server.Requests().empty());
}

struct TWholeCase {
  const char *Name;
  TRoute Route;
  int64_t Announced; // progress's announced count; -1: no progress at all
};
void PrintTo(const TWholeCase &C, std::ostream *Os) { *Os << C.Name; }

class DownloadWhole : public DownloadStage, public testing::WithParamInterface<TWholeCase> {};

TEST_P(DownloadWhole, WritesTheBodyAndEndsTheFileOnce) {
  const TWholeCase &Case = GetParam();
  Server.Route("/f.bin", Case.Route);
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadFileText(Dir + "f.bin"), Case.Route.Body);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  if (Case.Announced < 0) {
    EXPECT_TRUE(Progress.empty());
  } else {
    ExpectRisingTo(Progress, Case.Announced, int64_t(Case.Route.Body.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadWhole,
    testing::Values(
        TWholeCase{"Length", TRoute::Ok(Pattern(FileLength)), int64_t(FileLength)},
        TWholeCase{"Chunked", TRoute::Ok(Pattern(FileLength)).WithFraming(TFraming::Chunked), 0},
        TWholeCase{"ToClose", TRoute::Ok(Pattern(FileLength)).WithFraming(TFraming::ToClose), 0},
        TWholeCase{"NoContent", TRoute::Status(204, "No Content"), -1},
        TWholeCase{"LengthZero", TRoute::Ok(""), -1}),
    [](const testing::TestParamInfo<TWholeCase> &I) { return std::string(I.param.Name); });

TEST_F(DownloadStage, ResumesABrokenTransferWithARange) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithETag("\"1\"").CutAfter(BreakAt));
  std::string Target = Dir + "f.bin";
  Add(Server.Url("/f.bin"), Target);
  TScriptExecutor E(Script);
  // While it is fetched, the file is one beside the target, closed to others.
  std::vector<std::string> Seen;
  bool OthersLockedOut = true;
  E.OnProgress = [&](int64_t Max, int64_t Count) {
    Progress.push_back({Max, Count});
    Seen = DirEntries(Dir);
    for (const std::string &Name : Seen) {
      THandle Other(CreateFileA((Dir + Name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
      if (Other) OthersLockedOut = false;
    }
  };
  EXPECT_EQ(Run(E), "");
  EXPECT_EQ(ReadFileText(Target), Body);
  EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{"f.bin"});
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_NE(Seen[0], "f.bin"); // its own name, which the block below checks
  EXPECT_TRUE(OthersLockedOut);

  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_FALSE(Reqs[0].HasHeader("Range"));
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
  // The first attempt announced the whole file, the second only the rest,
  // counting again from 0.
  auto Reset = std::find_if(Progress.begin() + 1, Progress.end(),
                            [](const TProgress &P) { return P.Max != int64_t(FileLength); });
  std::vector<TProgress> First(Progress.begin(), Reset), Second(Reset, Progress.end());
  ExpectRisingTo(First, int64_t(FileLength), BreakAt);
  ExpectRisingTo(Second, int64_t(FileLength) - BreakAt, int64_t(FileLength) - BreakAt);
}

struct TEarlyFailureCase {
  const char *Name;
  TRoute Route;
  std::string Error; // "$PORT" stands for the server's port
  bool Https;
  bool Refused;
};
void PrintTo(const TEarlyFailureCase &C, std::ostream *Os) { *Os << C.Name; }

class DownloadEarlyFailure : public DownloadStage,
                             public testing::WithParamInterface<TEarlyFailureCase> {};

TEST_P(DownloadEarlyFailure, FailsWithTheClientsTextAndLeavesNoFile) {
  const TEarlyFailureCase &Case = GetParam();
  Server.Route("/f.bin", Case.Route);
  std::string Url = Server.Url("/f.bin");
  uint16_t Port = Server.Port();
  if (Case.Https) Url = "https" + Url.substr(4);
  if (Case.Refused) {
    { net::TSocket Closed = net::ListenLoopback(Port); }
    Url = "http://127.0.0.1:" + std::to_string(Port) + "/f.bin";
  }
  Add(Url, Dir + "f.bin");
  Add(Server.Url("/never"), Dir + "g.bin");
  std::string Expected = Case.Error;
  size_t P = Expected.find("$PORT");
  if (P != std::string::npos) Expected.replace(P, 5, std::to_string(Port));

  EXPECT_EQ(Run(), Expected);
  EXPECT_TRUE(DirEntries(Dir).empty()); // no target, no temporary file, no later download
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_LE(Server.Requests().size(), 1u); // no second attempt
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadEarlyFailure,
    testing::Values(TEarlyFailureCase{"NotFound", TRoute::Status(404, "Not Found"),
                                      "HTTP/1.1 404 Not Found", false, false},
                    TEarlyFailureCase{
                        "Redirect", TRoute::Status(302, "Found").WithHeader("Location", "/x"),
                        "HTTP/1.1 302 Found: redirect to \"/x\" not followed", false, false},
                    TEarlyFailureCase{"Refused", TRoute::Ok("x"),
                                      "Connection refused: 127.0.0.1:$PORT", false, true}),
    [](const testing::TestParamInfo<TEarlyFailureCase> &I) { return std::string(I.param.Name); });

TEST_F(DownloadStage, ABodyWithoutLengthThatBreaksFailsAndLeavesNoFile) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithFraming(TFraming::Chunked).CutAfter(BreakAt));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "Connection closed before the last chunk of the answer's body (100000 bytes "
                   "received)");
  EXPECT_TRUE(DirEntries(Dir).empty());
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(DownloadStage, ABareFileNameFailsBeforeTheFileBegins) {
  Server.Route("/a", TRoute::Ok("a"));
  Add(Server.Url("/a"), Dir + "a.bin");
  Add(Server.Url("/a"), "bare-name.bin");
  EXPECT_EQ(Run(), NoDirectoryText);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(ReadFileText(Dir + "a.bin"), "a"); // an earlier file stays
}

TEST_F(DownloadStage, CreatesMissingDirectories) {
  Server.Route("/a", TRoute::Ok("abc"));
  std::string Target = Dir + "one\\two\\three\\a.bin";
  Add(Server.Url("/a"), Target);
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(DirectoryExists(Dir + "one\\two\\three"));
  EXPECT_EQ(ReadFileText(Target), "abc");
}

TEST_F(DownloadStage, AFileThatCannotBeCreatedFailsBeforeItBegins) {
  Server.Route("/a", TRoute::Ok("abc"));
  std::string Target = Dir + "locked.bin";
  THandle Lock(CreateFileA(Target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(Lock);
  Add(Server.Url("/a"), Target);
  std::string Error = Run();
  Lock.Reset();
  std::string Prefix = CannotCreateFileText(Target);
  EXPECT_EQ(Error.substr(0, Prefix.size()), Prefix);
  EXPECT_GT(Error.size(), Prefix.size()); // the system's text follows
  EXPECT_NE(Error.back(), '.');
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(DownloadStage, TwoDownloadsToOneTargetLeaveTheSecond) {
  Server.Route("/a", TRoute::Ok(Pattern(5000, 1)));
  Server.Route("/b", TRoute::Ok(Pattern(3000, 2)));
  Add(Server.Url("/a"), Dir + "same.bin");
  Add(Server.Url("/b"), Dir + "same.bin");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadFileText(Dir + "same.bin"), Pattern(3000, 2));
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
}

TEST_F(DownloadStage, AnAnswerThatIgnoresTheRangeBecomesTheWholeFile) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithETag("\"1\"").CutAfter(BreakAt).IgnoreRange());
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadFileText(Dir + "f.bin"), Body); // not the part followed by the whole
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
}

TEST_F(DownloadStage, AttemptsEndAtTheLimit) {
  constexpr int64_t Step = 1000;
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithETag("\"1\"").CutAfter(Step, -1));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  std::string Error = Run();
  EXPECT_EQ(Error.rfind("Connection closed after 1000 of ", 0), 0u) << Error;
  EXPECT_TRUE(DirEntries(Dir).empty());
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), size_t(AttemptLimit));
  for (int I = 1; I < AttemptLimit; ++I)
    EXPECT_EQ(Reqs[I].Header("Range"), "bytes=" + std::to_string(I * Step) + "-");
}

TEST_F(DownloadStage, AStopRequestEndsTheAttempts) {
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)).CutAfter(BreakAt));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  TScriptExecutor E(Script);
  // The stop comes with the last piece before the break, so the pause after
  // the broken attempt is where it is seen.
  bool Stopped = false;
  E.OnProgress = [&](int64_t, int64_t Count) { Stopped = Count == BreakAt; };
  E.StopRequested = [&] { return Stopped; };
  EXPECT_EQ(Run(E), "Connection closed after 100000 of 300000 bytes of the answer's body");
  EXPECT_EQ(Server.Requests().size(), 1u);
  EXPECT_TRUE(DirEntries(Dir).empty());
}

TEST_F(DownloadStage, AHandlersErrorEndsTheStageAtOnce) {
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  TScriptExecutor E(Script);
  E.OnProgress = [](int64_t, int64_t) { throw Exception("stopped by the window"); };
  EXPECT_EQ(Run(E), "stopped by the window");
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), 1u);
}

// ---- Hostile answers ----
//
// Each case ends with the exact whole file at the target, or with a failure
// that names its cause and leaves the file that stood at the target as it
// was: never a short or a mixed file, and no temporary file behind.

namespace {
constexpr int64_t Half = int64_t(FileLength) / 2;
const std::string V1 = Pattern(FileLength, 1);
const std::string V2 = Pattern(FileLength, 2);
const std::string Tag1 = "\"1\"";

// The first answer breaks off at half of V1; Later answers every request after it.
TRoute CutThen(TRoute First, TRoute Later) { return First.CutAfter(Half).Then(std::move(Later)); }

// V1 with a validator, so that a broken transfer is continued by a range.
TRoute TaggedV1() { return TRoute::Ok(V1).WithETag(Tag1); }

// V1 sent until the close, with one framing header as given.
TRoute Framed(const std::string &Name, const std::string &Value) {
  return TRoute::Ok(V1).WithFraming(TFraming::ToClose).WithHeader(Name, Value);
}

TRoute PartAnswer(const std::string &Range, const std::string &Framing, const std::string &Body) {
  return TRoute::Raw("HTTP/1.1 206 Partial Content\r\nContent-Range: " + Range + "\r\n" + Framing +
                     "\r\n\r\n" + Body);
}

std::string Chunked(const std::string &Body) {
  char Size[32];
  snprintf(Size, sizeof Size, "%zx", Body.size());
  return std::string(Size) + "\r\n" + Body + "\r\n0\r\n\r\n";
}
} // namespace

struct THostileCase {
  const char *Name;
  TRoute Route;
  std::string Whole; // the file on success; empty when the stage must fail
  std::string Error; // the failure's text
  size_t Requests;   // how many requests the stage makes
};
void PrintTo(const THostileCase &C, std::ostream *Os) { *Os << C.Name; }

class DownloadHostile : public DownloadStage, public testing::WithParamInterface<THostileCase> {};

TEST_P(DownloadHostile, EndsWithTheWholeFileOrFailsLeavingTheTargetAsItStood) {
  const THostileCase &Case = GetParam();
  AddOverOldTarget(Case.Route);

  std::string Error = Run();
  EXPECT_EQ(Error, Case.Error);
  EXPECT_EQ(Server.Requests().size(), Case.Requests);
  ExpectOutcome("f.bin", Case.Whole, Case.Error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadHostile,
    testing::Values(
        // A file republished between two requests.
        THostileCase{"RepublishedWithIfRange",
                     CutThen(TRoute::Ok(V1).WithETag("\"1\""), TRoute::Ok(V2).WithETag("\"2\"")),
                     V2, "", 2},
        THostileCase{"RepublishedWithIfRangeOnTheDate",
                     CutThen(TRoute::Ok(V1).WithLastModified("Mon, 01 Jan 2024 10:00:00 GMT"),
                             TRoute::Ok(V2).WithLastModified("Tue, 02 Jan 2024 10:00:00 GMT")),
                     V2, "", 2},
        // Partial answers.
        THostileCase{"ShortPartsAreContinued", TaggedV1().CutAfter(Half).PartsOf(Half / 3), V1, "",
                     4},
        THostileCase{"ShortPartsUseUpNoAttempt", TaggedV1().CutAfter(Half).PartsOf(Half / 10), V1,
                     "", 11},
        THostileCase{"PartToARequestWithoutRange",
                     PartAnswer("bytes 0-9/10", "Content-Length: 10", "0123456789"), "",
                     "The server sent a part (\"bytes 0-9/10\") when the whole file was asked for",
                     1},
        // A part that does not fit is asked for again, up to the limit of
        // attempts; the last one's failure ends the stage.
        THostileCase{"PartThatStartsElsewhere", TaggedV1().CutAfter(Half).RangeFrom(0), "",
                     "The server sent a part from byte 0 (\"bytes 0-299999/300000\"), not the "
                     "rest from byte 150000",
                     AttemptLimit},
        THostileCase{"PartWithAnUnknownTotal",
                     CutThen(TaggedV1(), PartAnswer("bytes 150000-299999/*",
                                                    "Content-Length: 150000", V1.substr(Half))),
                     "", "Bad Content-Range in the server's part: \"bytes 150000-299999/*\"",
                     AttemptLimit},
        THostileCase{"PartWithAnotherLength",
                     CutThen(TaggedV1(), PartAnswer("bytes 150000-299999/300000",
                                                    "Content-Length: 10", "0123456789")),
                     "",
                     "The server's part \"bytes 150000-299999/300000\" came with a Content-Length "
                     "of 10",
                     AttemptLimit},
        THostileCase{"ChunkedPartLongerThanItsRange",
                     CutThen(TaggedV1(),
                             PartAnswer("bytes 150000-150009/300000", "Transfer-Encoding: chunked",
                                        Chunked(V1.substr(Half, 20)))),
                     "", "The server sent more than the part that its Content-Range announced",
                     AttemptLimit},
        // The first such part leaves the file at 150010, so the later ones
        // start elsewhere.
        THostileCase{"ChunkedPartShorterThanItsRange",
                     CutThen(TaggedV1(),
                             PartAnswer("bytes 150000-150019/300000", "Transfer-Encoding: chunked",
                                        Chunked(V1.substr(Half, 10)))),
                     "",
                     "The server sent a part from byte 150000 (\"bytes 150000-150019/300000\"), "
                     "not the rest from byte 150010",
                     AttemptLimit},
        THostileCase{"CutHeaderOnResumeIsTriedAgain",
                     CutThen(TaggedV1(), TRoute::Raw("HTTP/1.1 206 Parti").Then(TaggedV1())), V1,
                     "", 3},
        // Framing that breaks the rules.
        THostileCase{"LengthNotANumber", Framed("Content-Length", "1000x"), "",
                     "Bad Content-Length in the answer: \"1000x\"", 1},
        THostileCase{"LengthNegative", Framed("Content-Length", "-5"), "",
                     "Bad Content-Length in the answer: \"-5\"", 1},
        THostileCase{"LengthOverflowing", Framed("Content-Length", "9223372036854775808"), "",
                     "Bad Content-Length in the answer: \"9223372036854775808\"", 1},
        THostileCase{"LengthsConflicting", TRoute::Ok(V1).WithHeader("Content-Length", "10"), "",
                     "Conflicting Content-Length values in the answer: 10 and 300000", 1},
        THostileCase{"StatusOfFourDigits", TRoute::Raw("HTTP/1.1 2000 OK\r\n\r\n0123456789"), "",
                     "Bad answer from the server: \"HTTP/1.1 2000 OK\"", 1},
        THostileCase{"CodingNotChunked", Framed("Transfer-Encoding", "notchunked"), "",
                     "Unsupported Transfer-Encoding in the answer: \"notchunked\"", 1},
        THostileCase{"EndlessInterimAnswers",
                     TRoute::Raw("").ThenRepeat("HTTP/1.1 100 Continue\r\n\r\n"), "",
                     "Too many interim answers from the server (HTTP/1.1 100 Continue)", 1},
        THostileCase{"EndlessHeader",
                     TRoute::Raw("HTTP/1.1 200 OK\r\n").ThenRepeat("no colon here\r\n"), "",
                     "The answer's header is too large (over 64 KiB)", 1}),
    [](const testing::TestParamInfo<THostileCase> &I) { return std::string(I.param.Name); });

TEST_F(DownloadStage, SendsTheFirstAnswersValidatorWithEveryRange) {
  Server.Route("/f.bin", TRoute::Ok(V1).WithETag("\"1\"").CutAfter(Half).PartsOf(Half / 2));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadFileText(Dir + "f.bin") == V1);
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 3u);
  EXPECT_FALSE(Reqs[0].HasHeader("If-Range"));
  for (size_t I = 1; I < Reqs.size(); ++I) {
    EXPECT_EQ(Reqs[I].Header("If-Range"), "\"1\"");
    EXPECT_EQ(Reqs[I].Header("Range"), "bytes=" + std::to_string(Half + (I - 1) * Half / 2) + "-");
  }
}

TEST_F(DownloadStage, AScriptFromHttpsRefusesAnotherSourceBeforeTheFirstDownload) {
  Server.Route("/a", TRoute::Ok("a"));
  Add("https://127.0.0.1:1/a", Dir + "a.bin");
  Add(Server.Url("/a"), Dir + "b.bin");
  TScriptExecutor E(Script);
  E.RequireHttps = true;
  EXPECT_EQ(Run(E), NotHttpsSourceText(Server.Url("/a")));
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_TRUE(DirEntries(Dir).empty());
}

// ---- Asking again ----
//
// After a failure while the file is short of its announced length, the stage
// asks again, up to the limit of attempts. It asks for the rest only of the
// version that it holds: without a validator, and after a part of another
// version, it fetches the whole file anew. Each case gives the "Range" of
// every request it makes, in order ("" for a plain GET).

namespace {
const std::string Tag2 = "\"2\"";
const std::string Date1 = "Mon, 01 Jan 2024 10:00:00 GMT";
const std::string Date2 = "Tue, 02 Jan 2024 10:00:00 GMT";
const std::string RestOfHalf = "bytes=" + std::to_string(Half) + "-";
} // namespace

struct TAskAgainCase {
  const char *Name;
  TRoute Route;
  std::string Whole;               // the file on success; empty when the stage must fail
  std::string Error;               // the failure's text
  std::vector<std::string> Ranges; // each request's "Range"
};
void PrintTo(const TAskAgainCase &C, std::ostream *Os) { *Os << C.Name; }

class DownloadAskAgain : public DownloadStage, public testing::WithParamInterface<TAskAgainCase> {};

TEST_P(DownloadAskAgain, EndsWithOneWholeVersionOrTheLastFailure) {
  const TAskAgainCase &Case = GetParam();
  AddOverOldTarget(Case.Route);

  EXPECT_EQ(Run(), Case.Error);
  std::vector<std::string> Ranges;
  for (const TRequest &R : Server.Requests())
    Ranges.push_back(R.Header("Range"));
  EXPECT_EQ(Ranges, Case.Ranges);
  ExpectOutcome("f.bin", Case.Whole, Case.Error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadAskAgain,
    testing::Values(
        // Server errors on the way are asked past.
        TAskAgainCase{
            "CutThenUnavailableTwiceThenTheRest",
            CutThen(TaggedV1(),
                    TRoute::Status(503, "Service Unavailable")
                        .Then(TRoute::Status(503, "Service Unavailable").Then(TaggedV1()))),
            V1,
            "",
            {"", RestOfHalf, RestOfHalf, RestOfHalf}},
        TAskAgainCase{"NotFoundOnEveryResume",
                      CutThen(TaggedV1(), TRoute::Status(404, "Not Found")),
                      "",
                      "HTTP/1.1 404 Not Found",
                      {"", RestOfHalf, RestOfHalf, RestOfHalf, RestOfHalf}},
        // A part of a republished file, sent whatever "If-Range" said.
        TAskAgainCase{"PartOfAnotherTag",
                      CutThen(TaggedV1(), TRoute::Ok(V2).WithETag(Tag2).IgnoreIfRange()),
                      V2,
                      "",
                      {"", RestOfHalf, ""}},
        TAskAgainCase{"PartOfAnotherDate",
                      CutThen(TRoute::Ok(V1).WithLastModified(Date1),
                              TRoute::Ok(V2).WithLastModified(Date2).IgnoreIfRange()),
                      V2,
                      "",
                      {"", RestOfHalf, ""}},
        TAskAgainCase{"PartOfAnotherTotal",
                      CutThen(TaggedV1(), TRoute::Ok(V2 + "more").WithETag(Tag1)),
                      V2 + "more",
                      "",
                      {"", RestOfHalf, ""}},
        // No validator: never a range.
        TAskAgainCase{"NoValidatorRepublishedWithTheSameLength",
                      CutThen(TRoute::Ok(V1), TRoute::Ok(V2)),
                      V2,
                      "",
                      {"", ""}},
        TAskAgainCase{
            "NoValidatorCutTwice", TRoute::Ok(V1).CutAfter(Half, 2), V1, "", {"", "", ""}},
        TAskAgainCase{"OnlyAWeakTag",
                      CutThen(TRoute::Ok(V1).WithETag("W/\"1\""),
                              TRoute::Ok(V2).WithETag("W/\"2\"").IgnoreIfRange()),
                      V2,
                      "",
                      {"", ""}}),
    [](const testing::TestParamInfo<TAskAgainCase> &I) { return std::string(I.param.Name); });

// ---- Stop, temporary files and the longest targets ----
//
// Once the user has left, a transfer ends at its next piece with its
// temporary file deleted, nothing moved over a target and no file begun.
// A temporary file left by a process ended from outside goes the next time
// its target is fetched; no target that the path check takes is too long for
// its temporary file.

namespace {
const std::string StoppedText = "The download was stopped: the program is ending";
constexpr size_t SlowPiece = 10000;
constexpr int SlowPauseMs = 5;
// The longest full paths the stage takes: a file, a directory.
constexpr size_t MaxFileChars = 259;
constexpr size_t MaxDirChars = 247;
constexpr size_t PartNameChars = 11;

// Base followed by directories of "d" up to Chars characters in all, without
// a trailing backslash.
std::string DirOfLength(const std::string &Base, size_t Chars) {
  constexpr size_t Segment = 100;
  std::string D = Base;
  while (Chars - D.size() > Segment + 1)
    D += std::string(Segment, 'd') + "\\";
  return D + std::string(Chars - D.size(), 'e');
}

// The names in Dir other than those in Known.
std::vector<std::string> OtherEntries(const std::string &Dir,
                                      const std::vector<std::string> &Known) {
  std::vector<std::string> Others;
  for (const std::string &Name : DirEntries(Dir))
    if (std::find(Known.begin(), Known.end(), Name) == Known.end()) Others.push_back(Name);
  return Others;
}
} // namespace

TEST_F(DownloadStage, AStopEndsTheTransferAtItsNextPieceAndLeavesTheTargetAsItStood) {
  // When the stop comes: with the first piece, or with the last one (the
  // whole body has arrived but is not moved over the target).
  const struct {
    const char *Name;
    int64_t StopAtCount; // 0: the first report
  } Cases[] = {{"first piece", 0}, {"last piece", int64_t(FileLength)}};
  const std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).Paced(SlowPiece, SlowPauseMs));
  Server.Route("/g.bin", TRoute::Ok("g"));
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Sub = Dir + C.Name + "\\";
    ASSERT_TRUE(CreateDirectoryA(Sub.c_str(), nullptr));
    WriteFileText(Sub + "f.bin", OldTarget);
    Script.Downloads.clear();
    Add(Server.Url("/f.bin"), Sub + "f.bin");
    Add(Server.Url("/g.bin"), Sub + "g.bin");
    Events.clear();
    TScriptExecutor E(Script);
    bool Stopped = false;
    int64_t LastCount = 0;
    E.OnProgress = [&](int64_t, int64_t Count) {
      LastCount = Count;
      if (Count >= C.StopAtCount) Stopped = true;
    };
    E.StopRequested = [&] { return Stopped; };
    const size_t RequestsBefore = Server.RequestsFor("/f.bin").size();

    EXPECT_EQ(Run(E), StoppedText);
    EXPECT_EQ(DirEntries(Sub), std::vector<std::string>{"f.bin"}); // no temporary file
    EXPECT_TRUE(ReadFileText(Sub + "f.bin") == OldTarget);         // not the new body
    EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
    EXPECT_EQ(Server.RequestsFor("/f.bin").size(), RequestsBefore + 1); // never tried again
    EXPECT_TRUE(Server.RequestsFor("/g.bin").empty());
    if (C.StopAtCount == 0) {
      EXPECT_LT(LastCount, int64_t(FileLength)); // stopped on the way, not at the end
    }
  }
}

TEST_F(DownloadStage, NoFileBeginsAfterAStop) {
  Server.Route("/a", TRoute::Ok("a"));
  Server.Route("/b", TRoute::Ok("b"));
  Add(Server.Url("/a"), Dir + "a.bin");
  Add(Server.Url("/b"), Dir + "sub\\b.bin");
  TScriptExecutor E(Script);
  bool Stopped = false;
  E.StopRequested = [&] { return Stopped; };
  E.OnFileBegin = [&](int32_t I) { Events.push_back("begin " + std::to_string(I)); };
  E.OnFileEnd = [&](int32_t I) {
    Events.push_back("end " + std::to_string(I));
    Stopped = true; // the user leaves as the first file is done
  };
  EXPECT_EQ(FailureOf([&] { E.DownloadFiles(); }), StoppedText);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_TRUE(Server.RequestsFor("/b").empty());
  EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{"a.bin"}); // not even b's directory
}

TEST_F(DownloadStage, ATemporaryFileLeftBehindGoesTheNextTimeItsTargetIsFetched) {
  // The temporary file's name, as the first transfer shows it.
  const std::string Target = Dir + "f.bin";
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength, 1)).Paced(SlowPiece, SlowPauseMs));
  Add(Server.Url("/f.bin"), Target);
  TScriptExecutor E(Script);
  std::vector<std::string> Seen;
  E.OnProgress = [&](int64_t, int64_t) {
    if (Seen.empty()) Seen = DirEntries(Dir);
  };
  ASSERT_EQ(Run(E), "");
  ASSERT_EQ(Seen.size(), 1u);
  const std::string PartName = Seen[0];
  EXPECT_EQ(PartName.size(), PartNameChars);
  EXPECT_EQ(PartName.rfind("bv", 0), 0u);
  EXPECT_EQ(PartName.substr(PartName.size() - 5), ".part");
  EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{"f.bin"});

  // What a process ended from outside leaves, and names this program never
  // makes for this target, which stay.
  WriteFileText(Dir + PartName, Pattern(BreakAt, 7));
  std::string OtherPart = PartName;
  OtherPart[5] = OtherPart[5] == '0' ? '1' : '0';
  const std::vector<std::string> Strangers = {OtherPart, "f.bin.1.part", "f.bin.part", "bv.part"};
  for (const std::string &Name : Strangers)
    WriteFileText(Dir + Name, Name);
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength, 2)));
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadFileText(Target) == Pattern(FileLength, 2));
  EXPECT_EQ(OtherEntries(Dir, Strangers), std::vector<std::string>{"f.bin"});
  for (const std::string &Name : Strangers)
    EXPECT_EQ(ReadFileText(Dir + Name), Name);
}

TEST_F(DownloadStage, EveryTargetThePathCheckTakesCanBeFetched) {
  ASSERT_LT(Dir.size() + 2 * PartNameChars, MaxDirChars);
  const std::string Deep = DirOfLength(Dir, MaxDirChars) + "\\"; // the longest directory
  const struct {
    const char *Name;
    std::string Target;
  } Cases[] = {
      {"long name", Dir + std::string(MaxFileChars - Dir.size() - 4, 'n') + ".bin"},
      // Eleven characters in the longest directory: no room for more.
      {"longest directory", Deep + std::string(MaxFileChars - Deep.size() - 4, 'f') + ".bin"},
  };
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)));
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(C.Target.size(), MaxFileChars);
    Script.Downloads.clear();
    Add(Server.Url("/f.bin"), C.Target);
    EXPECT_EQ(Run(), "");
    EXPECT_TRUE(ReadFileText(C.Target) == Pattern(FileLength));
    EXPECT_EQ(DirEntries(ExtractFilePath(C.Target)),
              std::vector<std::string>{C.Target.substr(ExtractFilePath(C.Target).size())});
  }

  // One character more is refused before anything is made or fetched.
  const size_t Requests = Server.Requests().size();
  const std::string TooLong =
      DirOfLength(Dir + "x\\", MaxDirChars) + "\\" + std::string(PartNameChars + 1, 'f');
  ASSERT_EQ(TooLong.size(), MaxFileChars + 1);
  Script.Downloads.clear();
  Add(Server.Url("/f.bin"), TooLong);
  EXPECT_EQ(Run(), PathTooLongText(TooLong, MaxFileChars + 1, MaxFileChars));
  EXPECT_FALSE(PathExists(Dir + "x"));
  EXPECT_EQ(Server.Requests().size(), Requests);
}
