// The HTTP client over TLS, against the scriptable test server behind a TLS
// front on loopback (tests/support/tls_front.py, a Linux process started from
// here). The certificates come from tests/tls/make-test-certs; their test CA
// is in the Wine prefix's trusted roots (the tls_certs fixture).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/SysUtils.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

namespace {
constexpr size_t LargeBody = 700 * 1000; // several TLS records and read pieces
constexpr size_t CutAt = 100 * 1000;
constexpr int ShortReadTimeoutMs = 300;
constexpr auto FrontStartLimit = std::chrono::seconds(30);
constexpr auto PollStep = std::chrono::milliseconds(20);
const char *const Python = "Z:\\usr\\bin\\python3";

std::string Pattern(size_t N) {
  std::string S(N, '\0');
  for (size_t I = 0; I < N; ++I)
    S[I] = char((I * 131 + I / 251) & 0xFF);
  return S;
}

/// A Unix path as this Windows process sees it (drive Z: is the root).
std::string WinPath(const std::string &Unix) {
  std::string W = "Z:" + Unix;
  for (char &C : W)
    if (C == '/') C = '\\';
  return W;
}

bool FileExists(const std::string &Unix) {
  return GetFileAttributesA(WinPath(Unix).c_str()) != INVALID_FILE_ATTRIBUTES;
}

/// The TLS front: one loopback port per certificate, each passing its
/// connections on to Backend. Stops when destroyed.
class TTlsFront {
public:
  TTlsFront(uint16_t Backend, const std::vector<std::string> &Certs) {
    static int Serial = 0;
    std::string Base = std::string(BRELVIK_TLS_CERTS) + "/front-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Serial);
    FPortsFile = Base + ".ports";
    FStopFile = Base + ".stop";
    DeleteFileA(WinPath(FPortsFile).c_str());
    DeleteFileA(WinPath(FStopFile).c_str());
    std::string Cmd = std::string(Python) + " " + BRELVIK_TLS_FRONT + " --backend " +
                      std::to_string(Backend) + " --ports-file " + FPortsFile + " --stop-file " +
                      FStopFile;
    for (const std::string &Name : Certs) {
      // "<cert>-abrupt": that certificate, and the server's close passed on
      // as a bare end of the connection, without close_notify.
      size_t Dash = Name.find("-abrupt");
      std::string Cert = Name.substr(0, Dash);
      Cmd += " " + Name + "=" + BRELVIK_TLS_CERTS + "/" + Cert + ".pem";
      if (Dash != std::string::npos) Cmd += ",abrupt";
    }
    STARTUPINFOA Si{};
    Si.cb = sizeof Si;
    PROCESS_INFORMATION Pi{};
    if (!CreateProcessA(nullptr, &Cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi))
      throw Exception("cannot start the TLS front: error " + std::to_string(GetLastError()));
    // Wine starts a Unix program outside its process table: the handles in
    // Pi are not the child's (they may name unrelated objects of this process),
    // so they are left alone; the child ends by the stop file.
    auto Deadline = std::chrono::steady_clock::now() + FrontStartLimit;
    while (!FileExists(FPortsFile)) {
      if (std::chrono::steady_clock::now() > Deadline)
        throw Exception("the TLS front did not start");
      std::this_thread::sleep_for(PollStep);
    }
    std::ifstream F(WinPath(FPortsFile));
    std::string Name;
    int Port = 0;
    while (F >> Name >> Port)
      FPorts[Name] = uint16_t(Port);
  }
  ~TTlsFront() {
    std::ofstream(WinPath(FStopFile)) << "stop\n";
    DeleteFileA(WinPath(FPortsFile).c_str());
  }
  TTlsFront(const TTlsFront &) = delete;
  TTlsFront &operator=(const TTlsFront &) = delete;

  /// "https://<Host>:<port of Cert>" followed by Path.
  std::string Url(const std::string &Cert, const std::string &Path,
                  const std::string &Host = "localhost") const {
    return "https://" + Host + ":" + std::to_string(FPorts.at(Cert)) + Path;
  }

private:
  std::string FPortsFile, FStopFile;
  std::map<std::string, uint16_t> FPorts;
};

// What one GET did: the body, the notifications and the error, if any.
struct TOutcome {
  std::string Body;
  std::vector<int64_t> Begins;
  std::vector<int64_t> Works;
  bool Failed = false;
  std::string Error;
};

TOutcome Fetch(THttpClient &C, const std::string &Url) {
  TOutcome O;
  C.OnWorkBegin = [&O](THttpClient *, TWorkMode, int64_t Max) { O.Begins.push_back(Max); };
  C.OnWork = [&O](THttpClient *, TWorkMode, int64_t Count) { O.Works.push_back(Count); };
  try {
    C.Get(Url, O.Body);
  } catch (const Exception &E) {
    O.Failed = true;
    O.Error = E.Message();
  }
  return O;
}

TOutcome Fetch(const std::string &Url) {
  THttpClient C;
  return Fetch(C, Url);
}

bool Contains(const std::string &S, const std::string &Part) {
  return S.find(Part) != std::string::npos;
}

TEST(Https, FetchesAScript) {
  const std::string Script = "[VERSION]\r\nVERSION=2.0\r\n[DOWNLOAD]\r\nA=https://x/a,C:\\a\r\n";
  TTestHttpServer Server;
  Server.Route("/Script.bvs", TRoute::Ok(Script));
  TTlsFront Front(Server.Port(), {"good"});
  THttpClient C;
  TOutcome O = Fetch(C, Front.Url("good", "/Script.bvs"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, Script);
  EXPECT_EQ(C.Response.StatusCode, 200);
  EXPECT_EQ(O.Begins, std::vector<int64_t>{int64_t(Script.size())});
  ASSERT_FALSE(O.Works.empty());
  EXPECT_EQ(O.Works.back(), int64_t(Script.size()));
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ("https://" + Server.Requests()[0].Header("Host"), Front.Url("good", ""));
}

struct TFramingCase {
  const char *Name;
  TFraming Framing;
  int64_t Announced; // OnWorkBegin's count
};

class HttpsFraming : public ::testing::TestWithParam<TFramingCase> {};

TEST_P(HttpsFraming, DeliversTheWholeBody) {
  const std::string Data = Pattern(LargeBody);
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Data).WithFraming(GetParam().Framing));
  TTlsFront Front(Server.Port(), {"good"});
  TOutcome O = Fetch(Front.Url("good", "/f.bin"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_TRUE(O.Body == Data);
  EXPECT_EQ(O.Begins, std::vector<int64_t>{GetParam().Announced});
  ASSERT_FALSE(O.Works.empty());
  EXPECT_EQ(O.Works.back(), int64_t(Data.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpsFraming,
                         ::testing::Values(TFramingCase{"Length", TFraming::Length,
                                                        int64_t(LargeBody)},
                                           TFramingCase{"Chunked", TFraming::Chunked, 0},
                                           TFramingCase{"ToClose", TFraming::ToClose, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Https, ResumesABrokenTransferWithARangeRequest) {
  const std::string Data = Pattern(LargeBody);
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Data).CutAfter(CutAt));
  TTlsFront Front(Server.Port(), {"good"});

  TOutcome First = Fetch(Front.Url("good", "/f.bin"));
  ASSERT_TRUE(First.Failed);
  ASSERT_EQ(First.Body.size(), CutAt);
  EXPECT_TRUE(First.Body == Data.substr(0, CutAt));
  ASSERT_FALSE(First.Works.empty());
  EXPECT_EQ(First.Works.back(), int64_t(CutAt));

  THttpClient C;
  C.Request.ContentRangeStart = int64_t(CutAt);
  TOutcome Rest = Fetch(C, Front.Url("good", "/f.bin"));
  ASSERT_FALSE(Rest.Failed) << Rest.Error;
  EXPECT_EQ(C.Response.StatusCode, 206);
  EXPECT_TRUE(First.Body + Rest.Body == Data);
  EXPECT_EQ(Rest.Begins, std::vector<int64_t>{int64_t(LargeBody - CutAt)});
  std::vector<TRequest> Requests = Server.RequestsFor("/f.bin");
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_FALSE(Requests[0].HasHeader("Range"));
  EXPECT_EQ(Requests[1].Header("Range"), "bytes=" + std::to_string(CutAt) + "-");
}

TEST(Https, TakesAnEndWithoutCloseNotifyForABreak) {
  // A body read until the close: without the server's close_notify, a cut
  // by someone on the way could not be told from the end.
  const std::string Data = Pattern(LargeBody);
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Data).WithFraming(TFraming::ToClose));
  TTlsFront Front(Server.Port(), {"good-abrupt"});
  TOutcome O = Fetch(Front.Url("good-abrupt", "/f.bin"));
  ASSERT_TRUE(O.Failed);
  EXPECT_EQ(O.Error, "HTTPS connection to localhost failed: the server closed the connection "
                     "without ending the TLS session");
  EXPECT_TRUE(O.Body == Data);
  ASSERT_FALSE(O.Works.empty());
  EXPECT_EQ(O.Works.back(), int64_t(O.Body.size()));
}

struct TRefusalCase {
  const char *Name;
  const char *Cert;
  const char *Host;
  const char *Cause; // a part of the error text
};

class HttpsRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(HttpsRefusal, FailsWithTheCauseAndSendsNoRequest) {
  const TRefusalCase &P = GetParam();
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Pattern(1000)));
  TTlsFront Front(Server.Port(), {P.Cert});
  TOutcome O = Fetch(Front.Url(P.Cert, "/f.bin", P.Host));
  ASSERT_TRUE(O.Failed);
  EXPECT_TRUE(Contains(O.Error, std::string("HTTPS connection to ") + P.Host + " failed: "))
      << O.Error;
  EXPECT_TRUE(Contains(O.Error, P.Cause)) << O.Error;
  EXPECT_TRUE(O.Body.empty());
  EXPECT_TRUE(O.Begins.empty());
  EXPECT_TRUE(O.Works.empty());
  EXPECT_TRUE(Server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsRefusal,
    ::testing::Values(
        TRefusalCase{"UntrustedCa", "untrusted", "localhost",
                     "certificate is not trusted: its chain ends in a root certificate"},
        TRefusalCase{"OtherHostName", "wrongname", "localhost",
                     "certificate is for another host name"},
        TRefusalCase{"NameNotInCertificate", "good", "127.0.0.1",
                     "certificate is for another host name"},
        TRefusalCase{"Expired", "expired", "localhost",
                     "certificate has expired or is not yet valid"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Https, FailsAgainstAServerThatSpeaksNoTls) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok("x"));
  THttpClient C;
  C.ReadTimeoutMs = ShortReadTimeoutMs; // the plain server waits for a request that never ends
  TOutcome O = Fetch(C, "https://localhost:" + std::to_string(Server.Port()) + "/f");
  ASSERT_TRUE(O.Failed);
  EXPECT_FALSE(O.Error.empty());
  EXPECT_TRUE(O.Body.empty());
  EXPECT_TRUE(O.Works.empty());
}

} // namespace
