// The native build has no TLS: an https URL fails with a clear text before
// any connection is made.
#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/SysUtils.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

TEST(HttpsUnsupported, FailsBeforeConnecting) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok("x"));
  THttpClient C;
  int Works = 0;
  C.OnWork = [&Works](THttpClient *, int64_t) { ++Works; };
  std::string Body;
  std::string Error;
  try {
    C.Get("https://127.0.0.1:" + std::to_string(Server.Port()) + "/f", Body);
  } catch (const Exception &E) {
    Error = E.Message();
  }
  EXPECT_EQ(Error, "https URLs are not supported in this build");
  EXPECT_TRUE(Body.empty());
  EXPECT_EQ(Works, 0);
  EXPECT_TRUE(Server.Requests().empty());
}
