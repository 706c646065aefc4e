// The download stage over https, with real files: whole files, a broken
// transfer continued by a range request, and certificates that are refused
// (the stage fails with the cause and leaves no file).
#include <gtest/gtest.h>

#include "ScriptExecutor.h"
#include "platform/SysUtils.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TlsFront.h"
#include "support/UserTexts.h"

using namespace testhttp;
using failuretext::FailureOf;
using windriver::PathExists;
using windriver::ReadFileText;

namespace {
constexpr size_t FileLength = 300000;
constexpr int64_t BreakAt = 100000;
} // namespace

class HttpsDownload : public testing::Test {
protected:
  TTestHttpServer Server;
  TScriptResult Script;
  windriver::TempDir Temp{"brelvik-https-"};
  const std::string &Dir = Temp.Path(); // fresh, with a trailing backslash
  std::vector<std::string> Events;

  // Runs the stage; returns the error text, empty when it succeeded.
  std::string Run() {
    TScriptExecutor E(Script);
    E.OnFileBegin = [this](int32_t I) { Events.push_back("begin " + std::to_string(I)); };
    E.OnFileEnd = [this](int32_t I) { Events.push_back("end " + std::to_string(I)); };
    return FailureOf([&] { E.DownloadFiles(); });
  }
};

TEST_F(HttpsDownload, FetchesEveryFileWhole) {
  const std::string A = Pattern(FileLength, 1), B = Pattern(1000, 2);
  Server.Route("/a.bin", TRoute::Ok(A));
  Server.Route("/b.bin", TRoute::Ok(B).WithFraming(TFraming::Chunked));
  TTlsFront Front(Server.Port(), {"good"});
  Script.Downloads.push_back({Front.Url("good", "/a.bin"), Dir + "a.bin"});
  Script.Downloads.push_back({Front.Url("good", "/b.bin"), Dir + "sub\\b.bin"});
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadFileText(Dir + "a.bin") == A);
  EXPECT_TRUE(ReadFileText(Dir + "sub\\b.bin") == B);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
}

TEST_F(HttpsDownload, ContinuesABrokenTransferWithARangeRequest) {
  const std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithETag("\"1\"").CutAfter(BreakAt));
  TTlsFront Front(Server.Port(), {"good"});
  Script.Downloads.push_back({Front.Url("good", "/f.bin"), Dir + "f.bin"});
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadFileText(Dir + "f.bin") == Body);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_FALSE(Reqs[0].HasHeader("Range"));
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
}

TEST_F(HttpsDownload, ContinuesATransferCutWithoutCloseNotify) {
  // The bare end of the connection in the middle of the body: a cut on the
  // way, tried again like any other.
  const std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).WithETag("\"1\"").CutAfter(BreakAt));
  TTlsFront Front(Server.Port(), {"good-abrupt"});
  Script.Downloads.push_back({Front.Url("good-abrupt", "/f.bin"), Dir + "f.bin"});
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadFileText(Dir + "f.bin") == Body);
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
}

struct TRefusedCase {
  const char *Name;
  const char *Cert;
  const char *Error;
};
void PrintTo(const TRefusedCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpsDownloadRefused : public HttpsDownload,
                             public testing::WithParamInterface<TRefusedCase> {};

TEST_P(HttpsDownloadRefused, FailsWithTheCauseAndLeavesNoFile) {
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)));
  TTlsFront Front(Server.Port(), {GetParam().Cert});
  Script.Downloads.push_back({Front.Url(GetParam().Cert, "/f.bin"), Dir + "f.bin"});
  Script.Downloads.push_back({Front.Url(GetParam().Cert, "/g.bin"), Dir + "g.bin"});
  EXPECT_EQ(Run(), GetParam().Error);
  EXPECT_FALSE(PathExists(Dir + "f.bin"));
  EXPECT_FALSE(PathExists(Dir + "f.bin.1.part"));
  EXPECT_FALSE(PathExists(Dir + "g.bin"));
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_TRUE(Server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpsDownloadRefused,
    testing::Values(TRefusedCase{"UntrustedCa", "untrusted", usertexts::UntrustedServerText},
                    TRefusedCase{"OtherHostName", "wrongname", usertexts::OtherHostNameText}),
    [](const testing::TestParamInfo<TRefusedCase> &I) { return std::string(I.param.Name); });

TEST_F(HttpsDownload, ACertificateRefusedOnAResumeEndsTheStageAtOnce) {
  // The first connection's certificate is trusted, the second's is not.
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)).WithETag("\"1\"").CutAfter(BreakAt));
  TTlsFront Front(Server.Port(), {"good-thenuntrusted"});
  Script.Downloads.push_back({Front.Url("good-thenuntrusted", "/f.bin"), Dir + "f.bin"});
  EXPECT_EQ(Run(), usertexts::UntrustedServerText);
  EXPECT_FALSE(PathExists(Dir + "f.bin"));
  EXPECT_FALSE(PathExists(Dir + "f.bin.1.part"));
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_EQ(Server.Requests().size(), 1u);               // the refused connection sends none
  EXPECT_EQ(Front.Connections("good-thenuntrusted"), 2); // and is not tried again
}
