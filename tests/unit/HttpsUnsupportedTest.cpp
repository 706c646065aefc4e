// The native build has no TLS: an https URL fails with a clear text before
// any connection is made.
#include <gtest/gtest.h>

#include "support/HttpFetch.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

TEST(HttpsUnsupported, FailsBeforeConnecting) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok("x"));
  TOutcome O = Fetch("https://127.0.0.1:" + std::to_string(Server.Port()) + "/f");
  EXPECT_EQ(O.Error, "https URLs are not supported in this build");
  EXPECT_TRUE(O.Body.empty());
  EXPECT_TRUE(O.Begins.empty());
  EXPECT_TRUE(O.Works.empty());
  EXPECT_TRUE(Server.Requests().empty());
}
