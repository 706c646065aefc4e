// The HTTP client over TLS, against the scriptable test server behind a TLS
// front on loopback (support/TlsFront.h).
#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/SysUtils.h"
#include "support/TestHttpServer.h"
#include "support/TlsFront.h"

using namespace testhttp;

namespace {
constexpr size_t LargeBody = 700 * 1000; // several TLS records and read pieces
constexpr size_t CutAt = 100 * 1000;
constexpr int ShortReadTimeoutMs = 300;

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

TEST(Https, HandsOnWhatArrivedAndTimesOutWhenTheServerFallsSilentInTheBody) {
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Pattern(LargeBody)).StallAfter(CutAt));
  TTlsFront Front(Server.Port(), {"good"});
  THttpClient C;
  C.ReadTimeoutMs = ShortReadTimeoutMs;
  TOutcome O = Fetch(C, Front.Url("good", "/f.bin"));
  ASSERT_TRUE(O.Failed);
  EXPECT_EQ(O.Error, "Connection timed out: nothing received for 300 ms");
  EXPECT_TRUE(O.Body == Pattern(CutAt)) << O.Body.size();
  ASSERT_FALSE(O.Works.empty());
  EXPECT_EQ(O.Works.back(), int64_t(CutAt));
}

TEST(Https, ServesAServerThatAsksForAClientCertificateWithoutOne) {
  const std::string Data = Pattern(1000);
  TTestHttpServer Server;
  Server.Route("/f.bin", TRoute::Ok(Data));
  TTlsFront Front(Server.Port(), {"good-askcert"});
  TOutcome O = Fetch(Front.Url("good-askcert", "/f.bin"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, Data);
}

TEST(Https, FailsWhenTheServerStaysSilentInTheHandshake) {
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
