#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "host/configuration.h"
#include "host/network/testing/test_server.h"
#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"

namespace {

// The network commands as the page reaches them, through the dispatcher. Only paths that never
// leave the machine are taken here: the commands use the addresses compiled into the build. The
// functions behind them are tested against loopback servers in their own suites.
std::optional<shell::Reply> call(const std::string& name, shell::Body body) {
  testing_support::FakeApp app;
  app.context_value = configuration::application_context();
  auto outcome = testing_support::dispatch(app, name, std::move(body));
  EXPECT_TRUE(outcome.handled) << name;
  return std::move(outcome.reply);
}

TEST(TimestampCommand, RefusesAJsonBodyBeforeAnyTraffic) {
  for (const auto& body : {shell::Json::object(), shell::Json{{"request", {48, 0}}}}) {
    auto reply = call("timestamp", body);
    ASSERT_TRUE(reply && !reply->result.ok());
    EXPECT_EQ(reply->result.error(), "timestamp expects the request as a raw body");
  }
}

TEST(TimestampCommand, ChecksTheRawRequestBeforeAnyTraffic) {
  auto reply = call("timestamp", shell::Bytes{0x31, 0x00});
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->result.error(),
            "a time-stamp request is a DER SEQUENCE, but it starts with Some(31)");
}

// The network commands run on worker threads that the program waits for when it ends: one that
// waits on a silent server must end as soon as the program asks its workers to stop, not when its
// time limit runs out. Builds for automation alone let the addresses be pointed at a test server.
TEST(NetworkCommandsAtShutdown, EndAsSoonAsTheWorkersAreAskedToStop) {
#ifndef VELLUMARK_AUTOMATION
  GTEST_SKIP() << "only builds for automation take the servers' addresses from the environment";
#else
  using namespace std::chrono_literals;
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
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << name;
    auto reply = replied.get_future().get();
    ASSERT_FALSE(reply.result.ok()) << name;
    EXPECT_NE(reply.result.error().find("failed: the exchange was called off"), std::string::npos)
        << reply.result.error();
    ::unsetenv("VELLUMARK_AUTOMATION_TSA_URL");
    ::unsetenv("VELLUMARK_AUTOMATION_UPDATE_URL");
  }
#endif
}

TEST(TrackCommand, NeedsATextEvent) {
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
  auto reply = call("track", shell::Json{{"event", "Signed"}});
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->result.error(), "unknown usage event \"Signed\"");
}

// Only meaningful with VELLUMARK_NO_STATS set: otherwise it would report to the real website.
TEST(TrackCommandSwitchedOff, AnswersNullWithoutSending) {
  if (std::getenv("VELLUMARK_NO_STATS") == nullptr) {
    GTEST_SKIP() << "would report to the real website; runs with VELLUMARK_NO_STATS set";
  }
  for (const char* event : {"signed", "sign-failed", "timestamp-failed", "no-certificate"}) {
    auto reply = call("track", shell::Json{{"event", event}});
    ASSERT_TRUE(reply && reply->result.ok()) << event;
    EXPECT_EQ(std::get<shell::Json>(*reply->result), nullptr) << event;
  }
}

}  // namespace
