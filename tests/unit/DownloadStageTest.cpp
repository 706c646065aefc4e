// The download stage against the scriptable test server, with real files in
// a fresh temporary directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScriptExecutor.h"
#include "platform/SysUtils.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

namespace {
constexpr size_t FileLength = 300000;
constexpr int64_t BreakAt = 100000;
constexpr int AttemptLimit = 5;

std::string ReadWholeFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

bool FileExists(const std::string &Path) {
  DWORD A = GetFileAttributesA(Path.c_str());
  return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string &Path) {
  DWORD A = GetFileAttributesA(Path.c_str());
  return A != INVALID_FILE_ATTRIBUTES && (A & FILE_ATTRIBUTE_DIRECTORY);
}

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
  std::string Dir; // fresh, with a trailing backslash
  std::vector<std::string> Events;
  std::vector<TProgress> Progress;

  void SetUp() override {
    char Temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, Temp);
    static int Serial = 0; // test names of parameterized tests hold slashes
    Dir = std::string(Temp) + "brelvik-dl-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++Serial) + "\\";
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(CreateDirectoryA(Dir.c_str(), nullptr));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  void Add(const std::string &Source, const std::string &Target) {
    Script.Downloads.push_back({Source, Target});
  }

  // Runs the stage with recording handlers; returns the error text, empty
  // when the stage succeeded.
  std::string Run(TScriptExecutor &E) {
    E.OnFileBegin = [this, &E](void *Sender, int32_t I) {
      EXPECT_EQ(Sender, &E);
      Events.push_back("begin " + std::to_string(I));
    };
    E.OnFileEnd = [this, &E](void *Sender, int32_t I) {
      EXPECT_EQ(Sender, &E);
      Events.push_back("end " + std::to_string(I));
    };
    if (!E.OnProgress)
      E.OnProgress = [this](void *, int64_t Max, int64_t Count) {
        Progress.push_back({Max, Count});
      };
    try {
      E.DownloadFiles();
    } catch (const Exception &X) {
      return X.Message();
    }
    return "";
  }
  std::string Run() {
    TScriptExecutor E(Script);
    return Run(E);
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
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), Case.Route.Body);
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
  Server.Route("/f.bin", TRoute::Ok(Body).CutAfter(BreakAt));
  std::string Target = Dir + "f.bin";
  Add(Server.Url("/f.bin"), Target);
  TScriptExecutor E(Script);
  bool OthersLockedOut = true;
  E.OnProgress = [&](void *, int64_t Max, int64_t Count) {
    Progress.push_back({Max, Count});
    HANDLE H = CreateFileA(Target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (H != INVALID_HANDLE_VALUE) {
      OthersLockedOut = false;
      CloseHandle(H);
    }
  };
  EXPECT_EQ(Run(E), "");
  EXPECT_EQ(ReadWholeFile(Target), Body);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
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

TEST_P(DownloadEarlyFailure, FailsWithTheClientsTextAndLeavesAnEmptyFile) {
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
  EXPECT_TRUE(FileExists(Dir + "f.bin"));
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), "");
  EXPECT_FALSE(FileExists(Dir + "g.bin")); // later downloads are not begun
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_LE(Server.Requests().size(), 1u); // no second attempt
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadEarlyFailure,
    testing::Values(
        TEarlyFailureCase{"NotFound", TRoute::Status(404, "Not Found"), "HTTP/1.1 404 Not Found",
                          false, false},
        TEarlyFailureCase{"Redirect", TRoute::Status(302, "Found").WithHeader("Location", "/x"),
                          "HTTP/1.1 302 Found: redirect to \"/x\" not followed", false, false},
        TEarlyFailureCase{"Refused", TRoute::Ok("x"), "Connection refused: 127.0.0.1:$PORT", false,
                          true}),
    [](const testing::TestParamInfo<TEarlyFailureCase> &I) { return std::string(I.param.Name); });

TEST_F(DownloadStage, ABodyWithoutLengthThatBreaksFailsAndKeepsWhatArrived) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithFraming(TFraming::Chunked).CutAfter(BreakAt));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "Connection closed before the last chunk of the answer's body (100000 bytes "
                   "received)");
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), Body.substr(0, BreakAt));
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(DownloadStage, ABareFileNameFailsBeforeTheFileBegins) {
  Server.Route("/a", TRoute::Ok("a"));
  Add(Server.Url("/a"), Dir + "a.bin");
  Add(Server.Url("/a"), "bare-name.bin");
  EXPECT_EQ(Run(), "Unable to create directory");
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  EXPECT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(ReadWholeFile(Dir + "a.bin"), "a"); // an earlier file stays
}

TEST_F(DownloadStage, CreatesMissingDirectories) {
  Server.Route("/a", TRoute::Ok("abc"));
  std::string Target = Dir + "one\\two\\three\\a.bin";
  Add(Server.Url("/a"), Target);
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(DirExists(Dir + "one\\two\\three"));
  EXPECT_EQ(ReadWholeFile(Target), "abc");
}

TEST_F(DownloadStage, AFileThatCannotBeCreatedFailsBeforeItBegins) {
  Server.Route("/a", TRoute::Ok("abc"));
  std::string Target = Dir + "locked.bin";
  HANDLE Lock = CreateFileA(Target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(Lock, INVALID_HANDLE_VALUE);
  Add(Server.Url("/a"), Target);
  std::string Error = Run();
  CloseHandle(Lock);
  std::string Prefix = "Cannot create file \"" + Target + "\". ";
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
  EXPECT_EQ(ReadWholeFile(Dir + "same.bin"), Pattern(3000, 2));
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
}

TEST_F(DownloadStage, AnAnswerThatIgnoresTheRangeBecomesTheWholeFile) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).CutAfter(BreakAt).IgnoreRange());
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), Body); // not the part followed by the whole
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
}

TEST_F(DownloadStage, APartThatStartsElsewhereFailsTheAttempt) {
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).CutAfter(BreakAt).RangeFrom(0));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  EXPECT_EQ(Run(), "The server sent a part from byte 0 (\"bytes 0-299999/300000\"), not the rest "
                   "from byte 100000");
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), Body.substr(0, BreakAt));
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), size_t(AttemptLimit));
}

TEST_F(DownloadStage, AttemptsEndAtTheLimit) {
  constexpr int64_t Step = 1000;
  std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).CutAfter(Step, -1));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  std::string Error = Run();
  EXPECT_EQ(Error.rfind("Connection closed after 1000 of ", 0), 0u) << Error;
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), Body.substr(0, AttemptLimit * Step));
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
  E.StopRequested = [] { return true; };
  EXPECT_EQ(Run(E), "Connection closed after 100000 of 300000 bytes of the answer's body");
  EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(DownloadStage, AHandlersErrorEndsTheStageAtOnce) {
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)));
  Add(Server.Url("/f.bin"), Dir + "f.bin");
  TScriptExecutor E(Script);
  E.OnProgress = [](void *, int64_t, int64_t) { throw Exception("stopped by the window"); };
  EXPECT_EQ(Run(E), "stopped by the window");
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), 1u);
}
