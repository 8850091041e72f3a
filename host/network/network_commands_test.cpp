#include <gtest/gtest.h>

#include <cstdlib>

#include "host/configuration.h"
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
