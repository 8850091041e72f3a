/*
 * Tests `commands::dispatch` against a fake app carrying the compiled-in context. They check
 * exact, case-sensitive name matching, the answers of the two main-thread commands, the handling
 * of a worker that cannot start, and how argument failures are tagged and worded.
 */
#include "host/commands.h"

#include <gtest/gtest.h>

#include "host/configuration.h"
#include "host/testing/dispatch.h"
#include "host/testing/fake_app.h"

namespace {

// Each call builds a fresh `FakeApp`, so calls share no state. The real application context makes
// `version` answer `VELLUMARK_VERSION`.
testing_support::Dispatched call(const std::string& name,
                                 shell::Body body = shell::Json::object()) {
  testing_support::FakeApp app;
  app.context_value = configuration::application_context();
  return testing_support::dispatch(app, name, std::move(body));
}

TEST(CommandDispatch, AnswersTheBuildsPlatformAndVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"platform", "linux"},
      {"version", VELLUMARK_VERSION},
  };
  for (const auto& [name, answer] : cases) {
    auto outcome = call(name);
    ASSERT_TRUE(outcome.handled) << name;
    ASSERT_TRUE(outcome.reply && outcome.reply->result.ok()) << name;
    EXPECT_EQ(std::get<shell::Json>(*outcome.reply->result), answer) << name;
  }
}

TEST(CommandDispatch, LeavesUnknownAndDifferentlyCasedNamesToTheShell) {
  // A capitalised name, an all-caps name, a plural, the empty name, a shell-style path and an
  // unknown word must all stay with the shell.
  for (const char* name : {"Version", "PLATFORM", "versions", "", "shell/ready", "no_such"}) {
    EXPECT_FALSE(call(name).handled) << name;
  }
}

TEST(CommandDispatch, CommandsWithoutArgumentsIgnoreWhateverBodyArrives) {
  // `version` takes no arguments, so a raw byte body instead of JSON must not make it fail.
  auto outcome = call("version", shell::Bytes{1, 2, 3});
  ASSERT_TRUE(outcome.reply && outcome.reply->result.ok());
  EXPECT_EQ(std::get<shell::Json>(*outcome.reply->result), VELLUMARK_VERSION);
}

// `newer_version` is a worker command, so a `spawn` that always fails exercises the path where
// `dispatch` answers by itself; the message joins the command name and the spawn error.
TEST(CommandDispatch, AWorkerThatCannotStartFailsTheCommandAndNothingElse) {
  struct WithoutThreads : testing_support::FakeApp {
    Result<void> spawn(std::function<void(std::stop_token)>) override {
      return fail("Resource temporarily unavailable");
    }
  } app;
  auto [handled, reply] = testing_support::dispatch(app, "newer_version");
  ASSERT_TRUE(handled);
  ASSERT_TRUE(reply && !reply->result.ok());
  EXPECT_EQ(reply->failure_kind, shell::FailureKind::command);
  EXPECT_EQ(reply->result.error(),
            "starting the command newer_version failed: Resource temporarily unavailable");
}

TEST(CommandDispatch, UndecodableArgumentsAreTheShellsFailureAndTheCommandDoesNotRun) {
  // Missing or wrongly typed fields for two commands; each reply must be tagged `arguments`, and
  // its message must start with the standard prefix naming the command.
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
