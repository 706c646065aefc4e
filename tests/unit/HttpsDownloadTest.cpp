// The download stage over https, with real files: whole files, a broken
// transfer continued by a range request, and certificates that are refused
// (the stage fails with the cause and the target stays empty).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScriptExecutor.h"
#include "platform/SysUtils.h"
#include "support/TestHttpServer.h"
#include "support/TlsFront.h"

using namespace testhttp;

namespace {
constexpr size_t FileLength = 300000;
constexpr int64_t BreakAt = 100000;

std::string Pattern(size_t N, int Seed = 0) {
  std::string S(N, '\0');
  for (size_t I = 0; I < N; ++I)
    S[I] = char((I * 131 + I / 251 + Seed) & 0xFF);
  return S;
}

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
} // namespace

class HttpsDownload : public testing::Test {
protected:
  TTestHttpServer Server;
  TScriptResult Script;
  std::string Dir; // fresh, with a trailing backslash
  std::vector<std::string> Events;

  void SetUp() override {
    char Temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, Temp);
    static int Serial = 0;
    Dir = std::string(Temp) + "brelvik-https-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++Serial) + "\\";
    std::filesystem::remove_all(Dir);
    ASSERT_TRUE(CreateDirectoryA(Dir.c_str(), nullptr));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // Runs the stage; returns the error text, empty when it succeeded.
  std::string Run() {
    TScriptExecutor E(Script);
    E.OnFileBegin = [this](void *, int32_t I) { Events.push_back("begin " + std::to_string(I)); };
    E.OnFileEnd = [this](void *, int32_t I) { Events.push_back("end " + std::to_string(I)); };
    try {
      E.DownloadFiles();
    } catch (const Exception &X) {
      return X.Message();
    }
    return "";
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
  EXPECT_TRUE(ReadWholeFile(Dir + "a.bin") == A);
  EXPECT_TRUE(ReadWholeFile(Dir + "sub\\b.bin") == B);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
}

TEST_F(HttpsDownload, ContinuesABrokenTransferWithARangeRequest) {
  const std::string Body = Pattern(FileLength);
  Server.Route("/f.bin", TRoute::Ok(Body).CutAfter(BreakAt));
  TTlsFront Front(Server.Port(), {"good"});
  Script.Downloads.push_back({Front.Url("good", "/f.bin"), Dir + "f.bin"});
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(ReadWholeFile(Dir + "f.bin") == Body);
  EXPECT_EQ(Events, (std::vector<std::string>{"begin 0", "end 0"}));
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_FALSE(Reqs[0].HasHeader("Range"));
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

TEST_P(HttpsDownloadRefused, FailsWithTheCauseAndLeavesAnEmptyFile) {
  Server.Route("/f.bin", TRoute::Ok(Pattern(FileLength)));
  TTlsFront Front(Server.Port(), {GetParam().Cert});
  Script.Downloads.push_back({Front.Url(GetParam().Cert, "/f.bin"), Dir + "f.bin"});
  Script.Downloads.push_back({Front.Url(GetParam().Cert, "/g.bin"), Dir + "g.bin"});
  EXPECT_EQ(Run(), GetParam().Error);
  EXPECT_TRUE(FileExists(Dir + "f.bin"));
  EXPECT_EQ(ReadWholeFile(Dir + "f.bin"), "");
  EXPECT_FALSE(FileExists(Dir + "g.bin"));
  EXPECT_EQ(Events, std::vector<std::string>{"begin 0"});
  EXPECT_TRUE(Server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpsDownloadRefused,
    testing::Values(TRefusedCase{"UntrustedCa", "untrusted",
                                 "HTTPS connection to localhost failed: the server's certificate "
                                 "is not trusted: its chain ends in a root certificate that this "
                                 "computer does not trust"},
                    TRefusedCase{"OtherHostName", "wrongname",
                                 "HTTPS connection to localhost failed: the server's certificate "
                                 "is for another host name"}),
    [](const testing::TestParamInfo<TRefusedCase> &I) { return std::string(I.param.Name); });
