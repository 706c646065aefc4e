// The HTTP client's contract against the scriptable test server on loopback,
// and its answer parser on an in-memory stream (whole and byte by byte).
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/HttpClient.h"
#include "platform/SysUtils.h"
#include "support/HttpFetch.h"
#include "support/Repeat.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

namespace {
constexpr size_t LargeBody = 700 * 1000; // several read pieces
constexpr int ShortReadTimeoutMs = 300;

// Header lines of exactly Bytes bytes with their line ends (Bytes >= 4).
std::string Filler(size_t Bytes) {
  std::string S;
  while (Bytes - S.size() > 1000)
    S += "X-Filler: " + std::string(1000 - 12, 'f') + "\r\n";
  return S + "X:" + std::string(Bytes - S.size() - 4, 'f') + "\r\n";
}

// A body of 10 bytes sent until the close, with Value as its length.
TRoute BadLength(const std::string &Value) {
  return TRoute::Ok("0123456789")
      .WithFraming(TFraming::ToClose)
      .WithHeader("Content-Length", Value);
}

// A body of 10 bytes sent until the close, with Value as its transfer coding.
TRoute BadCoding(const std::string &Value) {
  return TRoute::Ok("0123456789")
      .WithFraming(TFraming::ToClose)
      .WithHeader("Transfer-Encoding", Value);
}

// Counts rise strictly and the last one equals the bytes received.
void ExpectWorkMatchesBody(const TOutcome &O) {
  EXPECT_TRUE(std::is_sorted(O.Works.begin(), O.Works.end()));
  EXPECT_EQ(std::adjacent_find(O.Works.begin(), O.Works.end()), O.Works.end());
  if (O.Body.empty()) {
    EXPECT_TRUE(O.Works.empty());
  } else {
    ASSERT_FALSE(O.Works.empty());
    EXPECT_EQ(O.Works.back(), int64_t(O.Body.size()));
  }
}
} // namespace

struct TSuccessCase {
  const char *Name;
  TRoute Route;
  std::string Body;
  int64_t Announced;     // OnWorkBegin's count; -1: no notification at all
  int64_t ContentLength; // Response.ContentLength after the GET
};
void PrintTo(const TSuccessCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpSuccess : public testing::TestWithParam<TSuccessCase> {};

TEST_P(HttpSuccess, DeliversTheWholeBodyWithItsNotifications) {
  const TSuccessCase &Case = GetParam();
  TTestHttpServer Server;
  Server.Route("/f", Case.Route);
  THttpClient C;
  TOutcome O = Fetch(C, Server.Url("/f"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, Case.Body);
  if (Case.Announced < 0) {
    EXPECT_TRUE(O.Begins.empty());
    EXPECT_TRUE(O.Works.empty());
  } else {
    ASSERT_EQ(O.Begins.size(), 1u);
    EXPECT_EQ(O.Begins[0], Case.Announced);
    EXPECT_EQ(O.ContentLength, Case.ContentLength);
  }
  EXPECT_EQ(C.Response.ContentLength, Case.ContentLength);
  ExpectWorkMatchesBody(O);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpSuccess,
    testing::Values(
        TSuccessCase{"Length", TRoute::Ok(Pattern(LargeBody)), Pattern(LargeBody),
                     int64_t(LargeBody), int64_t(LargeBody)},
        TSuccessCase{"Chunked", TRoute::Ok(Pattern(LargeBody)).WithFraming(TFraming::Chunked),
                     Pattern(LargeBody), 0, -1},
        TSuccessCase{"ToClose", TRoute::Ok(Pattern(LargeBody)).WithFraming(TFraming::ToClose),
                     Pattern(LargeBody), 0, -1},
        TSuccessCase{"NoContent", TRoute::Status(204, "No Content"), "", -1, -1},
        TSuccessCase{"LengthZero", TRoute::Ok(""), "", -1, 0},
        TSuccessCase{"ChunkedEmpty", TRoute::Ok("").WithFraming(TFraming::Chunked), "", -1, -1},
        TSuccessCase{
            "LengthWithBlanks",
            TRoute::Ok("hello").WithFraming(TFraming::ToClose).WithHeader("Content-Length", "  5 "),
            "hello", 5, 5},
        TSuccessCase{"LengthRepeatedAlike",
                     TRoute::Ok("hello")
                         .WithFraming(TFraming::ToClose)
                         .WithHeader("Content-Length", "5")
                         .WithHeader("Content-Length", "5, 5"),
                     "hello", 5, 5},
        TSuccessCase{"TenInterimAnswers",
                     TRoute::Raw(Repeat("HTTP/1.1 100 Continue\r\n\r\n", 10) +
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                     "ok", 2, 2},
        TSuccessCase{"HeadersUpTo64KiB",
                     TRoute::Raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" +
                                 Filler(64 * 1024 - 38) + "\r\nok"),
                     "ok", 2, 2},
        TSuccessCase{"Accepted",
                     [] {
                       TRoute R = TRoute::Ok("queued");
                       R.StatusCode = 202;
                       R.Reason = "Accepted";
                       return R;
                     }(),
                     "queued", 6, 6}),
    [](const testing::TestParamInfo<TSuccessCase> &I) { return std::string(I.param.Name); });

struct TFailureCase {
  const char *Name;
  TRoute Route;
  std::string Error; // the whole text, or with Contains a part of it
  bool Contains;
  size_t BytesReceived; // body bytes that reached the sink
  bool Transport;       // a failure of the connection, which another attempt may cure
};
void PrintTo(const TFailureCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpFailure : public testing::TestWithParam<TFailureCase> {};

TEST_P(HttpFailure, FailsWithATextNamingTheCause) {
  const TFailureCase &Case = GetParam();
  TTestHttpServer Server;
  Server.Route("/f", Case.Route);
  TOutcome O = Fetch(Server.Url("/f"));
  ASSERT_TRUE(O.Failed);
  if (Case.Contains) {
    EXPECT_NE(O.Error.find(Case.Error), std::string::npos) << O.Error;
  } else {
    EXPECT_EQ(O.Error, Case.Error);
  }
  EXPECT_EQ(O.Transport, Case.Transport);
  EXPECT_EQ(O.Body.size(), Case.BytesReceived);
  EXPECT_EQ(O.Body, Case.Route.Body.substr(0, Case.BytesReceived));
  ExpectWorkMatchesBody(O);
  if (Case.BytesReceived == 0) {
    EXPECT_TRUE(O.Works.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpFailure,
    testing::Values(
        TFailureCase{"NotFound", TRoute::Status(404, "Not Found"), "HTTP/1.1 404 Not Found", false,
                     0, false},
        TFailureCase{"ServerError",
                     [] {
                       TRoute R = TRoute::Status(500, "Internal Server Error");
                       R.Body = "oops";
                       return R;
                     }(),
                     "HTTP/1.1 500 Internal Server Error", false, 0, false},
        TFailureCase{"Redirect", TRoute::Status(302, "Found").WithHeader("Location", "http://x/y"),
                     "HTTP/1.1 302 Found: redirect to \"http://x/y\" not followed", false, 0,
                     false},
        TFailureCase{"OkWithLocation", TRoute::Ok("body").WithHeader("Location", "/elsewhere"),
                     "HTTP/1.1 200 OK: redirect to \"/elsewhere\" not followed", false, 0, false},
        TFailureCase{"Truncated", TRoute::Ok(Pattern(LargeBody)).CutAfter(100000),
                     "Connection closed after 100000 of 700000 bytes of the answer's body", false,
                     100000, true},
        TFailureCase{"TruncatedBeforeBody", TRoute::Ok(Pattern(1000)).CutAfter(0),
                     "Connection closed after 0 of 1000 bytes", true, 0, true},
        TFailureCase{"ChunkedBeforeLastChunk",
                     TRoute::Ok(Pattern(LargeBody)).WithFraming(TFraming::Chunked).CutAfter(2500),
                     "Connection closed before the last chunk of the answer's body (2500 bytes "
                     "received)",
                     false, 2500, true},
        TFailureCase{"ChunkedWithoutLastChunk",
                     TRoute::Ok(Pattern(3000)).WithFraming(TFraming::Chunked).CutAfter(3000),
                     "before the last chunk", true, 3000, true},
        TFailureCase{"ClosedBeforeAnswering", TRoute::Raw("HTTP/1.1 200 OK\r\nContent-Le"),
                     "Connection closed in the middle of the answer's header", false, 0, true},
        // Answers that break the framing rules: asking again would bring the same.
        TFailureCase{"LengthNotANumber", BadLength("1000x"),
                     "Bad Content-Length in the answer: \"1000x\"", false, 0, false},
        TFailureCase{"LengthNegative", BadLength("-5"), "Bad Content-Length in the answer: \"-5\"",
                     false, 0, false},
        TFailureCase{"LengthOverflowing", BadLength("9223372036854775808"),
                     "Bad Content-Length in the answer: \"9223372036854775808\"", false, 0, false},
        TFailureCase{"LengthEmpty", BadLength(""), "Bad Content-Length in the answer: \"\"", false,
                     0, false},
        TFailureCase{"LengthsConflicting", BadLength("10").WithHeader("Content-Length", "5"),
                     "Conflicting Content-Length values in the answer: 10 and 5", false, 0, false},
        TFailureCase{"LengthListConflicting", BadLength("5, 6"),
                     "Conflicting Content-Length values in the answer: 5 and 6", false, 0, false},
        TFailureCase{"StatusOfFourDigits", TRoute::Raw("HTTP/1.1 2000 OK\r\n\r\nbody"),
                     "Bad answer from the server: \"HTTP/1.1 2000 OK\"", false, 0, false},
        TFailureCase{"StatusOfTwoDigits", TRoute::Raw("HTTP/1.1 20 OK\r\n\r\nbody"),
                     "Bad answer from the server: \"HTTP/1.1 20 OK\"", false, 0, false},
        TFailureCase{"CodingNotChunked", BadCoding("notchunked"),
                     "Unsupported Transfer-Encoding in the answer: \"notchunked\"", false, 0,
                     false},
        TFailureCase{"CodingBeforeChunked", BadCoding("gzip, chunked"),
                     "Unsupported Transfer-Encoding in the answer: \"gzip, chunked\"", false, 0,
                     false},
        TFailureCase{
            "ChunkedTwice", BadCoding("chunked").WithHeader("Transfer-Encoding", "chunked"),
            "Unsupported Transfer-Encoding in the answer: \"chunked, chunked\"", false, 0, false},
        TFailureCase{
            "EndlessInterimAnswers", TRoute::Raw("").ThenRepeat("HTTP/1.1 100 Continue\r\n\r\n"),
            "Too many interim answers from the server (HTTP/1.1 100 Continue)", false, 0, false},
        TFailureCase{"EndlessLinesWithoutColon",
                     TRoute::Raw("HTTP/1.1 200 OK\r\n").ThenRepeat("no colon here\r\n"),
                     "The answer's header is too large (over 64 KiB)", false, 0, false},
        TFailureCase{"HeadersOver64KiB",
                     TRoute::Raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" +
                                 Filler(64 * 1024 - 37) + "\r\nok"),
                     "The answer's header is too large (over 64 KiB)", false, 0, false},
        TFailureCase{"HeaderLineOver64KiB",
                     TRoute::Raw("HTTP/1.1 200 OK\r\nX-Long: " + std::string(70000, 'x')),
                     "The answer's header is too large (over 64 KiB)", false, 0, false}),
    [](const testing::TestParamInfo<TFailureCase> &I) { return std::string(I.param.Name); });

TEST(HttpClient, NamesARefusedConnection) {
  uint16_t Port = 0;
  { net::TSocket Closed = net::ListenLoopback(Port); } // the port is free again, nobody listens
  TOutcome O = Fetch("http://127.0.0.1:" + std::to_string(Port) + "/f");
  ASSERT_TRUE(O.Failed);
  EXPECT_EQ(O.Error, "Connection refused: 127.0.0.1:" + std::to_string(Port));
}

TEST(HttpClient, NamesAHostThatCannotBeResolved) {
  TOutcome O = Fetch("http://no-such-host.invalid/f");
  ASSERT_TRUE(O.Failed);
  EXPECT_EQ(O.Error.rfind("Host not found: no-such-host.invalid", 0), 0u) << O.Error;
}

TEST(HttpClient, RefusesOtherSchemesBeforeSendingAnything) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok("x"));
  TOutcome O = Fetch("ftp://127.0.0.1/f");
  EXPECT_EQ(O.Error, "Unsupported protocol \"ftp\" in URL \"ftp://127.0.0.1/f\"");
  O = Fetch("127.0.0.1/f");
  EXPECT_EQ(O.Error, "Unsupported URL: \"127.0.0.1/f\"");
  EXPECT_TRUE(Server.Requests().empty());
}

TEST(HttpClient, TimesOutWhenTheServerFallsSilent) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok(Pattern(1000)).StallAfter(10));
  THttpClient C;
  C.ReadTimeoutMs = ShortReadTimeoutMs;
  TOutcome O = Fetch(C, Server.Url("/f"));
  ASSERT_TRUE(O.Failed);
  EXPECT_EQ(O.Error, "Connection timed out: nothing received for 300 ms");
  EXPECT_EQ(O.Body, Pattern(10));
}

TEST(HttpClient, SendsARangeOnlyWhenAStartIsSet) {
  TTestHttpServer Server;
  std::string Body = Pattern(1000);
  Server.Route("/f?a=1&b=%20", TRoute::Ok(Body));
  THttpClient C;
  TOutcome O = Fetch(C, Server.Url("/f?a=1&b=%20"));
  ASSERT_FALSE(O.Failed) << O.Error;
  C.Request.ContentRangeStart = 400;
  O = Fetch(C, Server.Url("/f?a=1&b=%20"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, Body.substr(400));
  EXPECT_EQ(C.Response.StatusCode, 206);
  EXPECT_EQ(C.Response.Header("content-range"), "bytes 400-999/1000");
  EXPECT_EQ(O.Begins, std::vector<int64_t>{600});

  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_EQ(Reqs[0].Method, "GET");
  EXPECT_EQ(Reqs[0].Target, "/f?a=1&b=%20");
  EXPECT_FALSE(Reqs[0].HasHeader("Range"));
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=400-");
  EXPECT_EQ(Reqs[1].Header("Connection"), "close");
  EXPECT_EQ(Reqs[1].Header("Host"), "127.0.0.1:" + std::to_string(Server.Port()));
}

TEST(ParseHttpUrl, SplitsHostPortAndPath) {
  THttpUrl U = ParseHttpUrl("HTTP://Example.com:8080/a/b.exe?x=1#frag");
  EXPECT_EQ(U.Scheme, "http");
  EXPECT_EQ(U.Host, "Example.com");
  EXPECT_EQ(U.Port, 8080);
  EXPECT_EQ(U.Path, "/a/b.exe?x=1");
  EXPECT_EQ(U.HostText, "Example.com:8080");
  U = ParseHttpUrl("http://h");
  EXPECT_EQ(U.Port, 80);
  EXPECT_EQ(U.Path, "/");
  EXPECT_EQ(U.HostText, "h");
  U = ParseHttpUrl("http://h:80?q");
  EXPECT_EQ(U.Path, "/?q");
  EXPECT_EQ(U.HostText, "h");
  U = ParseHttpUrl("http://[::1]:81/x");
  EXPECT_EQ(U.Host, "::1");
  EXPECT_EQ(U.HostText, "[::1]:81");
  EXPECT_THROW(ParseHttpUrl("http://h:0/"), Exception);
  EXPECT_THROW(ParseHttpUrl("http://h:65536/"), Exception);
  EXPECT_THROW(ParseHttpUrl("http://h:x/"), Exception);
  EXPECT_THROW(ParseHttpUrl("http:///x"), Exception);
}

// ---- The answer parser on an in-memory stream ----

namespace {
// Serves a fixed text, at most Step bytes per read.
class TMemoryStream : public TStream {
public:
  TMemoryStream(std::string Data, size_t Step) : FData(std::move(Data)), FStep(Step) {}
  size_t Read(char *Buf, size_t Size) override {
    size_t N = std::min({Size, FStep, FData.size() - FPos});
    FData.copy(Buf, N, FPos);
    FPos += N;
    return N;
  }
  void Write(const char *, size_t) override {}

private:
  std::string FData;
  size_t FStep;
  size_t FPos = 0;
};

TOutcome Parse(const std::string &Answer, size_t Step) {
  THttpClient C;
  TOutcome O;
  Record(C, O);
  TMemoryStream S(Answer, Step);
  Catch(O, [&] { C.ReadResponse(S, [&O](const char *D, size_t N) { O.Body.append(D, N); }); });
  return O;
}
} // namespace

struct TParseCase {
  const char *Name;
  std::string Answer;
  std::string Body;  // the bytes the sink gets, on success or failure
  std::string Error; // empty: success; else a part of the error text
};
void PrintTo(const TParseCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpParser : public testing::TestWithParam<TParseCase> {};

TEST_P(HttpParser, GivesTheSameOutcomeWholeAndByteByByte) {
  const TParseCase &Case = GetParam();
  for (size_t Step : {size_t(1 << 20), size_t(1), size_t(7)}) {
    SCOPED_TRACE("step " + std::to_string(Step));
    TOutcome O = Parse(Case.Answer, Step);
    EXPECT_EQ(O.Failed, !Case.Error.empty()) << O.Error;
    if (!Case.Error.empty()) {
      EXPECT_NE(O.Error.find(Case.Error), std::string::npos) << O.Error;
    }
    EXPECT_EQ(O.Body, Case.Body);
    ExpectWorkMatchesBody(O);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpParser,
    testing::Values(
        TParseCase{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello", ""},
        TParseCase{"BareLineFeeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", "hi", ""},
        TParseCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5;ext=1\r\nhello\r\nB\r\n 0123456789\r\n0\r\nTrailer: x\r\n\r\n",
                   "hello 0123456789", ""},
        TParseCase{"ChunkedWinsOverLength",
                   "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n"
                   "3\r\nabc\r\n0\r\n\r\n",
                   "abc", ""},
        TParseCase{"ToClose", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nuntil the end", "until the end",
                   ""},
        TParseCase{"InterimAnswerSkipped",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz",
                   "z", ""},
        TParseCase{"NoContentIgnoresBody",
                   "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", "", ""},
        TParseCase{"ShortBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "abc",
                   "Connection closed after 3 of 10 bytes"},
        TParseCase{"ChunkCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                   "hel", "before the last chunk"},
        TParseCase{"NoLastChunk",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", "ab",
                   "before the last chunk"},
        TParseCase{"ChunkSizeOverflow",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "",
                   "Chunk size too large"},
        TParseCase{"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                   "", "Bad chunk size"},
        TParseCase{"ChunkWithoutCrlf",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n",
                   "ab", "Bad chunk framing"},
        TParseCase{"EmptyStream", "", "", "Connection closed before the server answered"},
        TParseCase{"HeaderCut", "HTTP/1.1 200 OK\r\nContent-Le", "",
                   "in the middle of the answer's header"},
        TParseCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", "", "Bad answer from the server"},
        TParseCase{"NotFoundBodyUnread", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
                   "", "HTTP/1.1 404 Not Found"},
        TParseCase{"StatusWithoutReason", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nz", "z", ""},
        TParseCase{"StatusNotANumber", "HTTP/1.1 2x0 OK\r\n\r\n", "", "Bad answer from the server"},
        TParseCase{"ChunkedOverridesABadLength",
                   "HTTP/1.1 200 OK\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "2\r\nok\r\n0\r\n\r\n",
                   "ok", ""},
        TParseCase{"NoContentIgnoresABadLength",
                   "HTTP/1.1 204 No Content\r\nContent-Length: x\r\n\r\n", "", ""},
        TParseCase{"TrailerOver64KiB",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" +
                       Repeat("X-Trailer: " + std::string(1000, 't') + "\r\n", 66) + "\r\n",
                   "ok", "The answer's header is too large"},
        TParseCase{"InterimAnswersCountTowardsTheHead",
                   Repeat("HTTP/1.1 100 Continue\r\n" + std::string(10000, 'c') + "\r\n\r\n", 7) +
                       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz",
                   "", "The answer's header is too large"}),
    [](const testing::TestParamInfo<TParseCase> &I) { return std::string(I.param.Name); });

TEST(HttpParser, ReportsContentLengthInsideWorkBegin) {
  TOutcome O = Parse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 1);
  EXPECT_EQ(O.Begins, std::vector<int64_t>{3});
  EXPECT_EQ(O.ContentLength, 3);
  EXPECT_EQ(O.Works, (std::vector<int64_t>{1, 2, 3}));
  O = Parse("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", 1 << 20);
  EXPECT_EQ(O.ContentLength, 99999999999LL); // 64-bit lengths
  O = Parse("HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", 1 << 20);
  EXPECT_EQ(O.Error, "Bad Content-Length in the answer: \"-3\"");
  EXPECT_TRUE(O.Begins.empty());
}

TEST(HttpParser, TellsACutConnectionFromAWrongAnswer) {
  TOutcome Cut = Parse("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", 1 << 20);
  EXPECT_TRUE(Cut.Failed && Cut.Transport) << Cut.Error;
  TOutcome Wrong = Parse("HTTP/1.1 200 OK\r\nContent-Length: 9x\r\n\r\nabc", 1 << 20);
  EXPECT_TRUE(Wrong.Failed && !Wrong.Transport) << Wrong.Error;
}

TEST(HttpClient, SendsIfRangeOnlyWithARange) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok(Pattern(100)).WithETag("\"v1\""));
  THttpClient C;
  C.Request.IfRange = "\"v1\"";
  TOutcome O = Fetch(C, Server.Url("/f"));
  ASSERT_FALSE(O.Failed) << O.Error;
  C.Request.ContentRangeStart = 40;
  O = Fetch(C, Server.Url("/f"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, Pattern(100).substr(40));
  std::vector<TRequest> Reqs = Server.Requests();
  ASSERT_EQ(Reqs.size(), 2u);
  EXPECT_FALSE(Reqs[0].HasHeader("If-Range"));
  EXPECT_EQ(Reqs[1].Header("If-Range"), "\"v1\"");
  EXPECT_EQ(Reqs[1].Header("Range"), "bytes=40-");
}

TEST(HttpClient, NamesAFailedConnectionAsTransport) {
  uint16_t Port = 0;
  { net::TSocket Closed = net::ListenLoopback(Port); }
  TOutcome Refused = Fetch("http://127.0.0.1:" + std::to_string(Port) + "/f");
  EXPECT_TRUE(Refused.Transport) << Refused.Error;
  TOutcome Unknown = Fetch("http://no-such-host.invalid/f");
  EXPECT_TRUE(Unknown.Transport) << Unknown.Error;
  TOutcome NoUrl = Fetch("ftp://127.0.0.1/f");
  EXPECT_TRUE(NoUrl.Failed && !NoUrl.Transport) << NoUrl.Error;
}

struct TValidatorCase {
  const char *Name;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Validator;
};
void PrintTo(const TValidatorCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpValidator : public testing::TestWithParam<TValidatorCase> {};

TEST_P(HttpValidator, IsAStrongETagElseTheDate) {
  THttpResponse R;
  R.Headers = GetParam().Headers;
  EXPECT_EQ(R.Validator(), GetParam().Validator);
}

const std::string Date = "Tue, 15 Nov 1994 12:45:26 GMT";
INSTANTIATE_TEST_SUITE_P(
    Headers, HttpValidator,
    testing::Values(
        TValidatorCase{"StrongETag", {{"ETag", "\"a1\""}, {"Last-Modified", Date}}, "\"a1\""},
        TValidatorCase{"WeakETag", {{"ETag", "W/\"a1\""}, {"Last-Modified", Date}}, Date},
        TValidatorCase{"UnquotedETag", {{"ETag", "a1"}}, ""},
        TValidatorCase{"DateOnly", {{"Last-Modified", Date}}, Date},
        TValidatorCase{"ControlCharacter", {{"Last-Modified", "Tue\r, 15"}}, ""},
        TValidatorCase{"None", {}, ""}),
    [](const testing::TestParamInfo<TValidatorCase> &I) { return std::string(I.param.Name); });

struct TRangeCase {
  const char *Value;
  bool Valid;
  int64_t First, Last, Total;
};

TEST(ParseContentRange, TakesOnlyACompleteRangeInsideItsTotal) {
  const TRangeCase Cases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"BYTES 0-0/1", true, 0, 0, 1},
      {" bytes 5-9/9223372036854775807 ", true, 5, 9, INT64_MAX},
      {"bytes 100-199/*", false, 0, 0, 0},
      {"bytes 100-199/199", false, 0, 0, 0},
      {"bytes 200-199/300", false, 0, 0, 0},
      {"bytes -1-199/200", false, 0, 0, 0},
      {"bytes 1 -9/10", false, 0, 0, 0},
      {"bytes 1-9/10x", false, 0, 0, 0},
      {"bytes 1-9/9223372036854775808", false, 0, 0, 0},
      {"bytes */200", false, 0, 0, 0},
      {"items 1-9/10", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const TRangeCase &C : Cases) {
    SCOPED_TRACE(C.Value);
    THttpByteRange R;
    ASSERT_EQ(ParseContentRange(C.Value, R), C.Valid);
    if (!C.Valid) continue;
    EXPECT_EQ(R.First, C.First);
    EXPECT_EQ(R.Last, C.Last);
    EXPECT_EQ(R.Total, C.Total);
  }
}

TEST(HttpParser, PassesHandlerErrorsThroughUnchanged) {
  THttpClient C;
  C.OnWork = [](THttpClient *, int64_t) { throw std::logic_error("handler"); };
  TMemoryStream S("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 1);
  EXPECT_THROW(C.ReadResponse(S, [](const char *, size_t) {}), std::logic_error);
}

struct TTargetCase {
  const char *Name;
  std::string Written; // path and query as the URL has them
  std::string Target;  // as the request line carries them
};
void PrintTo(const TTargetCase &C, std::ostream *Os) { *Os << C.Name; }

class HttpRequestTarget : public testing::TestWithParam<TTargetCase> {};

TEST_P(HttpRequestTarget, EscapesOnlyWhatATargetCannotHold) {
  EXPECT_EQ(RequestTarget(GetParam().Written), GetParam().Target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestTarget,
    testing::Values(
        TTargetCase{"Plain", "/app/Setup-1.2_x~y.exe", "/app/Setup-1.2_x~y.exe"},
        TTargetCase{"Root", "/", "/"}, TTargetCase{"Blank", "/app/a b.txt", "/app/a%20b.txt"},
        // GBK bytes of a Chinese name stay the same bytes, escaped one by one.
        TTargetCase{"GbkAndBlank", "/app/\xB0\xEF\xD6\xFA \xCE\xC4\xBC\xFE.txt",
                    "/app/%B0%EF%D6%FA%20%CE%C4%BC%FE.txt"},
        TTargetCase{"Utf8", "/\xE5\xB8\xAE", "/%E5%B8%AE"},
        TTargetCase{"EscapesKept", "/a%20b%2Fc%e4", "/a%20b%2Fc%e4"},
        TTargetCase{"PercentWithoutEscape", "/100%/x%2/y%zz%", "/100%25/x%252/y%25zz%25"},
        TTargetCase{"Controls", std::string("/a\x01\t\r\n\x7F", 7) + std::string(1, '\0'),
                    "/a%01%09%0D%0A%7F%00"},
        TTargetCase{"Excluded", "/\"<>\\^`{|}[]", "/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        TTargetCase{"SubDelimsAndQuery", "/p;a=1,b!$&'()*+:@/?q=a/b?c&d=e+f",
                    "/p;a=1,b!$&'()*+:@/?q=a/b?c&d=e+f"},
        TTargetCase{"QueryBlank", "/f?name=a b&x=\xB0", "/f?name=a%20b&x=%B0"}),
    [](const testing::TestParamInfo<TTargetCase> &I) { return std::string(I.param.Name); });

TEST(HttpClient, SendsAPathWithBlanksAndHighBytesEscaped) {
  TTestHttpServer Server;
  Server.Route("/app/%B0%EF%20%CE%C4.txt?v=1%202", TRoute::Ok("named"));
  TOutcome O = Fetch(Server.Url("/app/\xB0\xEF \xCE\xC4.txt?v=1%202#part"));
  ASSERT_FALSE(O.Failed) << O.Error;
  EXPECT_EQ(O.Body, "named");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Target, "/app/%B0%EF%20%CE%C4.txt?v=1%202");
}
