#include "host/network/usage_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/network/testing/test_server.h"
#include "host/network/testing/test_tls.h"
#include "host/testing/fake_app.h"

namespace {

using namespace std::chrono_literals;
using testing_support::reply_head;
using testing_support::TestAuthority;
using testing_support::TestServer;

// This suite runs twice: without VELLUMARK_NO_STATS, where events must arrive, and with it set,
// where nothing may be sent at all.
bool switched_off() { return std::getenv("VELLUMARK_NO_STATS") != nullptr; }

// Long enough for a sending thread on loopback to have connected, had it been started.
constexpr auto kSettle = 500ms;

std::size_t running_threads() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Each sending thread ends once its exchange is over; waiting for that also keeps a test from
// ending while one is still inside TLS.
bool senders_ended(std::size_t threads_before) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    if (running_threads() <= threads_before) return true;
  }
  return false;
}

// An HTTPS product website on loopback, vouched for by the test's own authority only.
class Website {
 public:
  Website() : server_({reply_head(204, {}, 0), ""}, &identity_) {}
  http_client::Endpoint endpoint() const { return {server_.url("/app/event"), 10s, roots_}; }
  const TestServer& server() const { return server_; }

 private:
  TestAuthority authority_{"Vellumark test website root"};
  testing_support::TlsIdentity identity_ = authority_.issue_loopback_server();
  std::string roots_ = authority_.pem();
  TestServer server_;
};

TEST(UsageEvents, PostsEachEventAsAFormWithVersionAndPlatform) {
  testing_support::ThreadedApp app;
  Website website;
  const std::size_t threads_before = running_threads();
  const std::vector<std::string> events = {"launch", "signed", "sign-failed", "timestamp-failed",
                                           "no-certificate"};
  for (const auto& event : events) {
    auto sent = usage_events::send(app, event, "0.3.4", website.endpoint());
    ASSERT_TRUE(sent.ok()) << event << ": " << sent.error();
  }

  if (switched_off()) {
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(website.server().connections(), 0u);
    return;
  }
  ASSERT_TRUE(website.server().wait_for_requests(events.size(), 10s));
  std::vector<std::string> bodies;
  for (const auto& request : website.server().received()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/app/event");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    bodies.push_back(request.body);
  }
  std::vector<std::string> expected;
  for (const auto& event : events) expected.push_back("event=" + event + "&version=0.3.4&os=linux");
  std::sort(bodies.begin(), bodies.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);
  EXPECT_TRUE(senders_ended(threads_before));
}

TEST(UsageEvents, RefusesUnknownEventsAndUnusableVersionsWithoutSending) {
  testing_support::ThreadedApp app;
  Website website;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Signed", "0.3.4", "unknown usage event \"Signed\""},
      {"", "0.3.4", "unknown usage event \"\""},
      {"signed ", "0.3.4", "unknown usage event \"signed \""},
      {"say \"hi\"\n", "0.3.4", "unknown usage event \"say \\\"hi\\\"\\n\""},
      {"nope", "not a version", "unknown usage event \"nope\""},
      {"signed", "0.3.4 beta", "unexpected version \"0.3.4 beta\" or OS \"linux\""},
      {"signed", "", "unexpected version \"\" or OS \"linux\""},
      {"launch", "0.3.4&os=x", "unexpected version \"0.3.4&os=x\" or OS \"linux\""},
      {"launch", "0.3.4+1", "unexpected version \"0.3.4+1\" or OS \"linux\""},
  };
  for (const auto& [event, version, message] : cases) {
    auto sent = usage_events::send(app, event, version, website.endpoint());
    ASSERT_FALSE(sent.ok()) << message;
    EXPECT_EQ(sent.error(), message);
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(website.server().connections(), 0u);
}

TEST(UsageEvents, AcceptsVersionsOfLettersDigitsDotsAndHyphens) {
  testing_support::ThreadedApp app;
  Website website;
  const std::size_t threads_before = running_threads();
  auto sent = usage_events::send(app, "signed", "1.0.0-RC2", website.endpoint());
  ASSERT_TRUE(sent.ok()) << sent.error();
  if (switched_off()) return;
  ASSERT_TRUE(website.server().wait_for_requests(1, 10s));
  EXPECT_EQ(website.server().received()[0].body, "event=signed&version=1.0.0-RC2&os=linux");
  EXPECT_TRUE(senders_ended(threads_before));
}

TEST(UsageEvents, AnswerAtOnceWhileTheWebsiteKeepsSilent) {
  testing_support::ThreadedApp app;
  TestAuthority authority("Vellumark test website root");
  auto identity = authority.issue_loopback_server();
  const std::string roots = authority.pem();
  std::size_t threads_before;
  {
    TestServer silent({"", "", TestServer::Script::Then::stay_silent}, &identity);
    threads_before = running_threads();
    const auto started = std::chrono::steady_clock::now();
    auto sent =
        usage_events::send(app, "launch", "0.3.4", {silent.url("/app/event"), 10min, roots});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(sent.ok()) << sent.error();
    // A send that waited on the network would have taken the whole time limit.
    EXPECT_LT(took, 1min);
    if (!switched_off()) {
      EXPECT_TRUE(silent.wait_for_requests(1, 10s));
    }
  }
  // The website going away ends the exchange, and with it the sending thread.
  EXPECT_TRUE(senders_ended(threads_before - 1));
}

TEST(UsageEvents, AnEventStillInFlightIsCalledOffWhenTheApplicationShutsDown) {
  if (switched_off()) GTEST_SKIP() << "nothing is sent with VELLUMARK_NO_STATS set";
  TestAuthority authority("Vellumark test website root");
  auto identity = authority.issue_loopback_server();
  const std::string roots = authority.pem();
  TestServer silent({"", "", TestServer::Script::Then::stay_silent}, &identity);
  testing_support::ThreadedApp app;
  auto sent = usage_events::send(app, "launch", "0.3.4", {silent.url("/app/event"), 10min, roots});
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(silent.wait_for_requests(1, 10s));
  // The website would keep the sender for the whole time limit; shutting down does not wait.
  EXPECT_EQ(app.workers.join_for(10s), 0u);
}

}  // namespace
