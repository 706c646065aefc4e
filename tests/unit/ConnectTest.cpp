// Connecting to a host with several addresses, on loopback: 127.0.0.1 and
// its neighbours stand for the addresses that a resolver (the test's own, in
// place of the system's) gives a host name.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>

#include "platform/HttpClient.h"
#include "platform/Socket.h"
#include "platform/SysUtils.h"
#include "support/HttpFetch.h"
#include "support/TestHttpServer.h"

using namespace testhttp;

namespace {
constexpr const char *Live = "127.0.0.1"; // where the test server listens
constexpr const char *Dead = "127.0.0.2";
constexpr const char *Nobody = "127.0.0.3";
// Connections that a full queue is given, at most, before it drops requests.
constexpr size_t MaxFillers = 16;
// How long a connect to the full queue may stay pending before the queue
// counts as full; loopback connects that are answered finish in microseconds.
constexpr int FullProbeMs = 1000;
constexpr int RequestsPerHost = 3;
// Each request to a host whose first address never answers: the stagger and
// the request itself, with room for a loaded machine and the emulated 32-bit
// lane (where such a request takes about half a second), and still far below
// the connect bound that it cost before.
constexpr int DelayBoundMs = 2500;
constexpr int ShortConnectTimeoutMs = 600;
constexpr int ShortReadTimeoutMs = 2000;

// A listener whose queue of connections waiting to be accepted is full: the
// system then drops every further connection request unanswered, as a host
// or a network that swallows them does, and a connect to it stays pending.
class TDeadListener {
public:
  TDeadListener(const std::string &Address, uint16_t Port)
      : FListener(net::Listen(Address, Port, 0)) {
    while (FFillers.size() < MaxFillers) {
      try {
        FFillers.push_back(net::Connect(Address, Port, FullProbeMs));
      } catch (const Exception &E) {
        if (E.Message().find("timed out") == std::string::npos) throw;
        return; // the queue is full
      }
    }
    throw Exception("the queue of " + Address + " took " + std::to_string(MaxFillers) +
                    " connections without filling");
  }

private:
  net::TSocket FListener;
  std::vector<net::TSocket> FFillers;
};

// Gives the test's host names their addresses; other names are taken as
// numeric addresses.
class Connecting : public testing::Test {
protected:
  std::map<std::string, std::vector<std::string>> Hosts;

  void SetUp() override {
    net::SetHostResolver([this](const std::string &Host) {
      auto It = Hosts.find(Host);
      return It == Hosts.end() ? std::vector<std::string>{Host} : It->second;
    });
  }
  void TearDown() override { net::SetHostResolver(nullptr); }

  static std::string Url(const std::string &Host, uint16_t Port) {
    return "http://" + Host + ":" + std::to_string(Port) + "/f";
  }
};

long long ElapsedMs(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               Since)
      .count();
}
} // namespace

TEST_F(Connecting, ADeadFirstAddressDelaysEachRequestByFarLessThanTheConnectBound) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok(Pattern(1000)));
  TDeadListener Silent(Dead, Server.Port());
  Hosts["dead-first.test"] = {Dead, Live};
  THttpClient C;
  ASSERT_EQ(C.ConnectTimeoutMs, net::DefaultConnectTimeoutMs);
  for (int I = 0; I < RequestsPerHost; ++I) {
    const auto Start = std::chrono::steady_clock::now();
    TOutcome O = Fetch(C, Url("dead-first.test", Server.Port()));
    const long long Ms = ElapsedMs(Start);
    ASSERT_FALSE(O.Failed) << O.Error;
    EXPECT_EQ(O.Body, Pattern(1000));
    EXPECT_LT(Ms, DelayBoundMs) << "request " << I;
    std::cout << "request " << I << ": " << Ms << " ms\n";
  }
  EXPECT_EQ(Server.Requests().size(), size_t(RequestsPerHost));
}

TEST_F(Connecting, TriesTheAddressThatAnsweredFirstFromThenOn) {
  TTestHttpServer Server;
  Server.Route("/f", TRoute::Ok("live"));
  Hosts["memo.test"] = {Dead, Live};
  // Nobody listens on the first address yet: refused at once, the second
  // answers.
  TOutcome O = Fetch(Url("memo.test", Server.Port()));
  ASSERT_FALSE(O.Failed) << O.Error;
  // Now the first address takes connections but never answers: a client
  // that went there first would wait for an answer that never comes.
  uint16_t Port = Server.Port();
  net::TSocket Mute = net::Listen(Dead, Port, 1);
  THttpClient C;
  C.ReadTimeoutMs = ShortReadTimeoutMs;
  for (int I = 0; I < RequestsPerHost; ++I) {
    O = Fetch(C, Url("memo.test", Server.Port()));
    ASSERT_FALSE(O.Failed) << O.Error;
    EXPECT_EQ(O.Body, "live");
  }
  EXPECT_FALSE(net::WaitReadable(Mute, 0)) << "a connection reached the first address";
  EXPECT_EQ(Server.Requests().size(), size_t(RequestsPerHost + 1));
}

TEST_F(Connecting, NamesTheCauseWhenNoAddressConnects) {
  TTestHttpServer Server; // holds the port on 127.0.0.1 only
  const uint16_t Port = Server.Port();
  TDeadListener Silent(Dead, Port);
  Hosts["silent.test"] = {Dead};
  Hosts["refusing.test"] = {Nobody};
  Hosts["refusing-then-silent.test"] = {Nobody, Dead};
  Hosts["nameless.test"] = {};
  const std::string P = std::to_string(Port);
  const struct {
    const char *Host;
    std::string Error;
  } Cases[] = {
      {"silent.test", "Connection to silent.test:" + P + " timed out"},
      {"refusing.test", "Connection refused: refusing.test:" + P},
      {"refusing-then-silent.test", "Connection to refusing-then-silent.test:" + P + " timed out"},
  };
  THttpClient C;
  C.ConnectTimeoutMs = ShortConnectTimeoutMs;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Host);
    TOutcome O = Fetch(C, Url(Case.Host, Port));
    ASSERT_TRUE(O.Failed);
    EXPECT_TRUE(O.Transport);
    EXPECT_EQ(O.Error, Case.Error);
  }
  TOutcome O = Fetch(C, Url("nameless.test", Port));
  EXPECT_EQ(O.Error.rfind("Host not found: nameless.test (", 0), 0u) << O.Error;
  EXPECT_TRUE(Server.Requests().empty());
}
