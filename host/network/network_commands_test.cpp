/*
 * Tests the network commands through the command dispatcher, with a fake or a threaded
 * application. Argument and request checks run without any traffic. Loopback paths run only in
 * builds with VELLUMARK_AUTOMATION; there, environment switches let revocation fetches reach local
 * TestServer instances and point the time-stamp and update addresses at them. The shutdown tests
 * check that a command stuck on a silent server ends once the worker threads are told to stop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "common/base64.h"
#include "host/commands.h"
#include "host/configuration.h"
#include "host/network/testing/test_server.h"
#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"

namespace {

// The network commands as the page reaches them, through the dispatcher. Only paths that never
// leave the machine are taken here: the commands use the addresses compiled into the build. The
// functions behind them are tested against loopback servers in their own suites.
std::optional<shell::Reply> call(const std::string& name, shell::Body body) {
  // A fresh FakeApp for each call, given the real application context so that commands reading the
  // version see this build's.
  testing_support::FakeApp app;
  app.context_value = configuration::application_context();
  auto outcome = testing_support::dispatch(app, name, std::move(body));
  // Every name used here must be routed by the dispatcher; an unrouted name fails the test.
  EXPECT_TRUE(outcome.handled) << name;
  return std::move(outcome.reply);
}

TEST(TimestampCommand, RefusesAJsonBodyBeforeAnyTraffic) {
  // Both an empty object and an object carrying the request as a JSON array are refused, since
  // timestamp reads only a raw body.
  for (const auto& body : {shell::Json::object(), shell::Json{{"request", {48, 0}}}}) {
    auto reply = call("timestamp", body);
    ASSERT_TRUE(reply && !reply->result.ok());
    EXPECT_EQ(reply->result.error(), "timestamp expects the request as a raw body");
  }
}

TEST(TimestampCommand, ChecksTheRawRequestBeforeAnyTraffic) {
  // The expected text shows the request refused on its first byte by the time-stamp side, so no
  // server is contacted.
  auto reply = call("timestamp", shell::Bytes{0x31, 0x00});
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->result.error(),
            "a time-stamp request is a DER SEQUENCE, but it starts with Some(31)");
}

TEST(FetchRevocationCommand, NeedsAKnownKindAnAddressAndForOcspABase64Request) {
  // Each case fails at a different step: a missing argument, the OCSP request's first-byte check
  // in revocation::fetch, unpadded base64, the exact kind match, the scheme check, and a raw body
  // where a JSON object is expected.
  const std::pair<shell::Body, std::string> cases[] = {
      {shell::Json::object(), "invalid arguments for command fetch_revocation: missing key kind"},
      {shell::Json{{"kind", "crl"}},
       "invalid arguments for command fetch_revocation: missing key url"},
      {shell::Json{{"kind", "ocsp"}, {"url", "http://ocsp.example.com/"}},
       "invalid arguments for command fetch_revocation: missing key request"},
      {shell::Json{{"kind", "ocsp"}, {"url", "http://ocsp.example.com/"}, {"request", "MQA="}},
       "an OCSP request is a DER SEQUENCE, but it starts with 0x31"},
      {shell::Json{{"kind", "ocsp"}, {"url", "http://ocsp.example.com/"}, {"request", "MAA"}},
       "the OCSP request is not base64"},
      {shell::Json{{"kind", "CRL"}, {"url", "http://crl.example.com/ca.crl"}},
       "fetch_revocation fetches the kind \"ocsp\" or \"crl\", not \"CRL\""},
      {shell::Json{{"kind", "crl"}, {"url", "file:///etc/passwd"}},
       "the revocation address \"file:///etc/passwd\" is not an http or https address"},
      {shell::Bytes{0x30, 0x00},
       "invalid arguments for command fetch_revocation: expected a JSON object"},
  };
  for (const auto& [body, message] : cases) {
    auto reply = call("fetch_revocation", body);
    ASSERT_TRUE(reply && !reply->result.ok()) << message;
    EXPECT_EQ(reply->result.error(), message);
  }
}

// Sets VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK for as long as it lives.
class LoopbackAllowed {
 public:
  // Overwrites any existing value, and the destructor removes the variable whatever it held
  // before.
  LoopbackAllowed() { setenv("VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK", "1", 1); }
  ~LoopbackAllowed() { unsetenv("VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK"); }
};

// Served as the CRL body; these bytes only need to come back unchanged.
const std::string kCrl = "\x30\x82\x00\x00\xff\x00crl";

TEST(FetchRevocationCommand, ReachesLoopbackServersOnlyWhenTheAutomationSwitchIsSet) {
#ifndef VELLUMARK_AUTOMATION
  // Without VELLUMARK_AUTOMATION, policy() never reads the switch, so loopback stays refused and
  // the later steps could not pass.
  GTEST_SKIP() << "only programs built for automation read the switch";
#endif
  using testing_support::reply_head;
  testing_support::TestServer server(
      {reply_head(200, {"Content-Type: application/pkix-crl"}, kCrl.size()), kCrl});
  const shell::Json arguments{{"kind", "crl"}, {"url", server.url("/ca.crl")}};

  auto refused = call("fetch_revocation", arguments);
  ASSERT_TRUE(refused && !refused->result.ok());
  EXPECT_EQ(refused->result.error(),
            "asking the CRL server " + server.url("/ca.crl") +
                " failed: 127.0.0.1 is a loopback address, not a public one");
  // policy() allows loopback only for exactly "1", so each of these values still leads to a
  // refusal.
  for (const char* value : {"0", "yes", ""}) {
    setenv("VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK", value, 1);
    auto still_refused = call("fetch_revocation", arguments);
    EXPECT_TRUE(still_refused && !still_refused->result.ok()) << value;
  }
  // The gate is asked before connecting, so none of the refusals opened a connection.
  EXPECT_EQ(server.connections(), 0u);

  // Lives until the end of the test, so the remaining call may reach loopback.
  LoopbackAllowed allowed;
  auto fetched = call("fetch_revocation", arguments);
  ASSERT_TRUE(fetched && fetched->result.ok()) << fetched->result.error();
  EXPECT_EQ(std::get<shell::Bytes>(*fetched->result), shell::Bytes(kCrl.begin(), kCrl.end()));
}

TEST(FetchRevocationCommand, PostsTheDecodedOcspRequest) {
#ifndef VELLUMARK_AUTOMATION
  GTEST_SKIP() << "only programs built for automation reach loopback servers";
#endif
  using testing_support::reply_head;
  const std::string response = "\x30\x03\x0a\x01\x00";
  testing_support::TestServer responder(
      {reply_head(200, {"Content-Type: application/ocsp-response"}, response.size()), response});
  // Starts with 0x30 so that it passes check_ocsp_request; it is sent base64-encoded and must
  // arrive decoded as the POST body.
  const shell::Bytes request{0x30, 0x03, 0x02, 0x01, 0x07};
  LoopbackAllowed allowed;
  auto fetched = call("fetch_revocation", shell::Json{{"kind", "ocsp"},
                                                      {"url", responder.url("/")},
                                                      {"request", base64::encode(request)}});
  ASSERT_TRUE(fetched && fetched->result.ok()) << fetched->result.error();
  EXPECT_EQ(std::get<shell::Bytes>(*fetched->result),
            shell::Bytes(response.begin(), response.end()));
  auto received = responder.received();
  ASSERT_EQ(received.size(), 1u);
  // The server saw the raw bytes, not the base64 text.
  EXPECT_EQ(received[0].body, std::string(request.begin(), request.end()));
}

TEST(FetchRevocationCommand, EndsWhenTheApplicationShutsDown) {
#ifndef VELLUMARK_AUTOMATION
  GTEST_SKIP() << "only programs built for automation reach loopback servers";
#endif
  using testing_support::TestServer;
  // The head promises ten bytes and then nothing follows, so reading the body blocks until the
  // exchange is stopped.
  TestServer silent(
      {testing_support::reply_head(200, {}, 10), "", TestServer::Script::Then::stay_silent});
  LoopbackAllowed allowed;
  // ThreadedApp runs commands on worker threads, so dispatch returns before the reply exists and
  // the promise receives it later.
  testing_support::ThreadedApp app;
  std::promise<shell::Reply> replied;
  auto reply = replied.get_future();
  shell::CommandRequest request{
      "fetch_revocation", shell::Json{{"kind", "crl"}, {"url", silent.url("/ca.crl")}}, {}, {}};
  shell::Responder responder([&](shell::Reply answer) { replied.set_value(std::move(answer)); });
  ASSERT_TRUE(commands::dispatch(app, request, responder));
  // Waits until the request is in flight, so that the stop below lands during the exchange and not
  // before it.
  ASSERT_TRUE(silent.wait_for_requests(1, std::chrono::seconds(5)));

  // Well before the command's own time limit.
  EXPECT_EQ(app.workers.join_for(std::chrono::seconds(5)), 0u);
  auto answer = reply.get();
  ASSERT_FALSE(answer.result.ok());
  EXPECT_EQ(answer.result.error(), "asking the CRL server " + silent.url("/ca.crl") +
                                       " failed: the exchange was called off");
}

// The network commands run on worker threads that the program waits for when it ends: one that
// waits on a silent server must end as soon as the program asks its workers to stop, not when its
// time limit runs out. Builds for automation alone let the addresses be pointed at a test server.
TEST(NetworkCommandsAtShutdown, EndAsSoonAsTheWorkersAreAskedToStop) {
#ifndef VELLUMARK_AUTOMATION
  GTEST_SKIP() << "only builds for automation take the servers' addresses from the environment";
#else
  using namespace std::chrono_literals;
  // The timestamp body starts with 0x30 so that it passes the request check and actually reaches
  // the server.
  const std::pair<const char*, shell::Body> commands[] = {
      {"timestamp", shell::Bytes{0x30, 0x03, 0x02, 0x01, 0x01}},
      {"newer_version", shell::Json::object()},
  };
  for (const auto& [name, body] : commands) {
    testing_support::TestServer silent(
        {"", "", testing_support::TestServer::Script::Then::stay_silent});
    ::setenv("VELLUMARK_AUTOMATION_TSA_URL", silent.url("/tsa").c_str(), 1);
    ::setenv("VELLUMARK_AUTOMATION_UPDATE_URL", silent.url("/version.json").c_str(), 1);
    testing_support::ThreadedApp app;
    app.context_value = configuration::application_context();
    std::promise<shell::Reply> replied;
    shell::CommandRequest request{name, body, {}, {}};
    shell::Responder responder([&](shell::Reply reply) { replied.set_value(std::move(reply)); });
    ASSERT_TRUE(commands::dispatch(app, request, responder)) << name;
    ASSERT_TRUE(silent.wait_for_requests(1, 10s)) << name;

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.workers.join_for(10s), 0u) << name;
    // The five-second bound separates ending on the stop from ending on a command's own time
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << name;
    auto reply = replied.get_future().get();
    ASSERT_FALSE(reply.result.ok()) << name;
    // Only the tail is compared, since each command puts its own context before it.
    EXPECT_NE(reply.result.error().find("failed: the exchange was called off"), std::string::npos)
        << reply.result.error();
    ::unsetenv("VELLUMARK_AUTOMATION_TSA_URL");
    ::unsetenv("VELLUMARK_AUTOMATION_UPDATE_URL");
  }
#endif
}

TEST(TrackCommand, NeedsATextEvent) {
  // Arguments are checked before usage_events is reached: a missing key, a value that is not text,
  // and a raw body instead of an object.
  const std::pair<shell::Body, std::string> cases[] = {
      {shell::Json::object(), "invalid arguments for command track: missing key event"},
      {shell::Json{{"event", 7}}, "invalid arguments for command track: event must be a text"},
      {shell::Bytes{1, 2}, "invalid arguments for command track: expected a JSON object"},
  };
  for (const auto& [body, message] : cases) {
    auto reply = call("track", body);
    ASSERT_TRUE(reply && !reply->result.ok()) << message;
    EXPECT_EQ(reply->result.error(), message);
  }
}

TEST(TrackCommand, RefusesAnUnknownEvent) {
  // "Signed" differs from the accepted "signed" only in case and is still refused.
  auto reply = call("track", shell::Json{{"event", "Signed"}});
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->result.error(), "unknown usage event \"Signed\"");
}

// Only meaningful with VELLUMARK_NO_STATS set: otherwise it would report to the real website.
TEST(TrackCommandSwitchedOff, AnswersNullWithoutSending) {
  if (std::getenv("VELLUMARK_NO_STATS") == nullptr) {
    GTEST_SKIP() << "would report to the real website; runs with VELLUMARK_NO_STATS set";
  }
  // Each of these four names is accepted and answered with JSON null.
  for (const char* event : {"signed", "sign-failed", "timestamp-failed", "no-certificate"}) {
    auto reply = call("track", shell::Json{{"event", event}});
    ASSERT_TRUE(reply && reply->result.ok()) << event;
    EXPECT_EQ(std::get<shell::Json>(*reply->result), nullptr) << event;
  }
}

}  // namespace
