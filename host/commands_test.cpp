#include "host/commands.h"

#include <gtest/gtest.h>

#include "host/configuration.h"
#include "host/testing/fake_app.h"

namespace {

struct Outcome {
  bool handled = false;
  std::optional<shell::Reply> reply;
};

Outcome call(const std::string& name, shell::Body body = shell::Json::object()) {
  testing_support::FakeApp app;
  app.context_value = configuration::application_context();
  Outcome outcome;
  shell::CommandRequest request{name, std::move(body), {}};
  {
    shell::Responder responder([&](shell::Reply reply) { outcome.reply = std::move(reply); });
    outcome.handled = commands::dispatch(app, request, responder);
    if (!outcome.handled) {
      // The shell answers unknown names itself; keep the responder quiet about it here.
      responder.refuse(shell::FailureKind::unknown_command, "not ours");
      outcome.reply.reset();
    }
  }
  return outcome;
}

TEST(CommandDispatch, AnswersTheBuildsPlatformAndVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"platform", "linux"},
      {"version", "0.3.4"},
  };
  for (const auto& [name, answer] : cases) {
    auto outcome = call(name);
    ASSERT_TRUE(outcome.handled) << name;
    ASSERT_TRUE(outcome.reply && outcome.reply->result.ok()) << name;
    EXPECT_EQ(std::get<shell::Json>(*outcome.reply->result), answer) << name;
  }
}

TEST(CommandDispatch, LeavesUnknownAndDifferentlyCasedNamesToTheShell) {
  for (const char* name : {"Version", "PLATFORM", "versions", "", "shell/ready", "no_such"}) {
    EXPECT_FALSE(call(name).handled) << name;
  }
}

TEST(CommandDispatch, CommandsWithoutArgumentsIgnoreWhateverBodyArrives) {
  auto outcome = call("version", shell::Bytes{1, 2, 3});
  ASSERT_TRUE(outcome.reply && outcome.reply->result.ok());
  EXPECT_EQ(std::get<shell::Json>(*outcome.reply->result), "0.3.4");
}

TEST(CommandDispatch, AWorkerThatCannotStartFailsTheCommandAndNothingElse) {
  struct WithoutThreads : testing_support::FakeApp {
    Result<void> spawn(std::function<void()>) override {
      return fail("Resource temporarily unavailable");
    }
  } app;
  std::optional<shell::Reply> reply;
  shell::CommandRequest request{"newer_version", shell::Json::object(), {}};
  shell::Responder responder([&](shell::Reply answer) { reply = std::move(answer); });
  ASSERT_TRUE(commands::dispatch(app, request, responder));
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->failure_kind, shell::FailureKind::command);
  EXPECT_EQ(reply->result.error(),
            "starting the command newer_version failed: Resource temporarily unavailable");
}

TEST(CommandDispatch, UndecodableArgumentsAreTheShellsFailureAndTheCommandDoesNotRun) {
  const std::pair<const char*, shell::Json> cases[] = {
      {"track", shell::Json::object()},
      {"track", shell::Json{{"event", 7}}},
      {"sign_signed_attributes", shell::Json{{"certificate", "MIIB"}, {"signedAttributes", {1}}}},
      {"sign_signed_attributes", shell::Json{{"certificate", {1, 2}}}},
  };
  for (const auto& [name, body] : cases) {
    auto outcome = call(name, body);
    ASSERT_TRUE(outcome.handled && outcome.reply) << name;
    ASSERT_FALSE(outcome.reply->result.ok()) << name;
    EXPECT_EQ(outcome.reply->failure_kind, shell::FailureKind::arguments) << body.dump();
    EXPECT_TRUE(outcome.reply->result.error().starts_with(
        std::string("invalid arguments for command ") + name + ": "))
        << outcome.reply->result.error();
  }
}

}  // namespace
