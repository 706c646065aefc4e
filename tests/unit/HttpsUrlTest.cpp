// How https URLs are read: port 443 unless the URL names another, and the
// "Host" header without the scheme's own default port.
#include <gtest/gtest.h>

#include "platform/HttpClient.h"

namespace {

struct TUrlCase {
  const char *Url;
  uint16_t Port;
  const char *HostText;
};

class HttpsUrl : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(HttpsUrl, TakesTheSchemesDefaultPort) {
  const TUrlCase &C = GetParam();
  THttpUrl U = ParseHttpUrl(C.Url);
  EXPECT_EQ(U.Port, C.Port);
  EXPECT_EQ(U.HostText, C.HostText);
  EXPECT_EQ(U.Host, "example.com");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsUrl,
    ::testing::Values(TUrlCase{"https://example.com/a", 443, "example.com"},
                      TUrlCase{"HTTPS://example.com/a", 443, "example.com"},
                      TUrlCase{"https://example.com:443/a", 443, "example.com"},
                      TUrlCase{"https://example.com:8443/a", 8443, "example.com:8443"},
                      TUrlCase{"https://example.com:80/a", 80, "example.com:80"},
                      TUrlCase{"http://example.com/a", 80, "example.com"},
                      TUrlCase{"http://example.com:443/a", 443, "example.com:443"}));

TEST(HttpsUrl, KeepsTheSchemeInLowerCase) {
  EXPECT_EQ(ParseHttpUrl("HtTpS://example.com/").Scheme, "https");
}

} // namespace
