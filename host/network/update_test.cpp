/*
 * Tests the update check against Website, a loopback HTTPS server whose certificate comes from an
 * authority made for each test. Endpoints built by Website trust only that authority's PEM. The
 * cases cover which published versions count as newer, the GET request, documents that are not the
 * expected JSON, the size limit, a refused status and trust roots. numbers and is_newer are also
 * tested directly, with no network.
 */
#include "host/network/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/network/testing/test_server.h"
#include "host/network/testing/test_tls.h"
#include "host/network/trust_roots.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::reply_head;
using testing_support::TestAuthority;
using testing_support::TestServer;

// An HTTPS product website on loopback whose certificate only the test's own authority vouches
// for.
class Website {
 public:
  explicit Website(std::string body, int status = 200)
      : server_({reply_head(status, {"Content-Type: application/json"}, body.size()), body},
                &identity_) {}

  http_client::Endpoint document() const {
    return {server_.url("/version.json"), 10s, trusted_roots_};
  }
  const TestServer& server() const { return server_; }

 private:
  // The members are initialised in declaration order: the authority, then the identity it issues,
  // then its PEM, then the server. server_ must come last because the constructor hands it the
  // address of identity_.
  TestAuthority authority_{"Vellumark test website root"};
  testing_support::TlsIdentity identity_ = authority_.issue_loopback_server();
  std::string trusted_roots_ = authority_.pem();
  TestServer server_;
};

// The version is inserted without JSON escaping; every text passed here needs none.
std::string document_with(const std::string& version) {
  return "{\"version\": \"" + version + "\"}";
}

TEST(UpdateCheck, AnswersThePublishedVersionOnlyWhenItIsNewer) {
  // The own version is 0.3.4. Leading zeros and '+' do not change the numbers, so "+0.3.05" counts
  // as newer and is returned as written.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"0.3.5", "0.3.5"},   {"0.3.4", std::nullopt}, {"0.2.99", std::nullopt},
      {"0.10.0", "0.10.0"}, {"1.0.0", "1.0.0"},      {"+0.3.05", "+0.3.05"},
  };
  for (const auto& [published, answer] : cases) {
    Website website(document_with(published));
    auto newer = update::newer_than("0.3.4", website.document());
    ASSERT_TRUE(newer.ok()) << published << ": " << newer.error();
    EXPECT_EQ(*newer, answer) << published;
  }
}

TEST(UpdateCheck, FetchesTheVersionDocumentWithGet) {
  // Members other than "version" are ignored.
  Website website(R"({"version": "0.3.5", "notes": ["faster"], "url": "https://x"})");
  auto latest = update::latest(website.document());
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(*latest, "0.3.5");
  auto received = website.server().received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/version.json");
}

TEST(UpdateCheck, RefusesDocumentsThatAreNotTheExpectedJson) {
  // Only a substring of each reason is checked; a parse error's full text is not pinned.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing member \"version\""},
      {R"({"Version": "0.3.5"})", "missing member \"version\""},
      {R"({"version": 35})", "member \"version\" must be a string, got number"},
      {R"({"version": null})", "member \"version\" must be a string, got null"},
      {R"(["0.3.5"])", "expected an object, got array"},
      {R"({"version": "0.3.5"} x)", "parse error"},
      {"version=0.3.5", "parse error"},
      {"", "parse error"},
  };
  for (const auto& [body, reason] : cases) {
    Website website(body);
    auto document = website.document();
    auto latest = update::latest(document);
    ASSERT_FALSE(latest.ok()) << body;
    EXPECT_THAT(latest.error(), StartsWith(document.url + " is not the expected JSON: ")) << body;
    EXPECT_THAT(latest.error(), HasSubstr(reason)) << body;
  }
}

TEST(UpdateCheck, RefusesPublishedVersionsThatAreNotThreeNumbers) {
  // These documents are valid JSON, so the failure is numbers' message alone, without the URL
  // prefix.
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "\"1.0\" is not a version like 0.3.3"},
      {"1.0.0-beta", "\"1.0.0-beta\" is not a version like 0.3.3"},
      {"", "\"\" is not a version like 0.3.3"},
  };
  for (const auto& [published, message] : cases) {
    Website website(document_with(published));
    auto latest = update::latest(website.document());
    ASSERT_FALSE(latest.ok()) << published;
    EXPECT_EQ(latest.error(), message);
  }
}

TEST(UpdateCheck, ReadsDocumentsUpToTheSizeLimit) {
  auto padded = [](std::size_t size) {
    std::string body = document_with("0.3.5");
    // Inserts spaces after '{' to reach the exact size, and JSON ignores them. The document is 20
    // characters, so padded(4096) inserts 4076 spaces.
    return body.insert(1, size - body.size(), ' ');
  };
  Website largest(padded(4096));
  auto latest = update::latest(largest.document());
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(*latest, "0.3.5");

  Website too_large(padded(4097));
  auto document = too_large.document();
  auto refused = update::latest(document);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "reading " + document.url +
                                 " failed: the response body is larger than request limit: 4096");
}

TEST(UpdateCheck, ReportsARefusedStatus) {
  Website website("not here", 404);
  auto document = website.document();
  auto latest = update::latest(document);
  ASSERT_FALSE(latest.ok());
  EXPECT_EQ(latest.error(),
            "asking " + document.url + " for the latest version failed: http status: 404");
}

TEST(UpdateCheck, TrustsOnlyTheRootsItIsGiven) {
  Website website(document_with("0.3.5"));
  TestAuthority stranger("Some other root");
  // The roots tried are an unrelated authority, the built-in roots and no roots at all; each must
  // fail with a certificate error.
  for (const std::string& roots :
       {stranger.pem(), std::string(trust_roots::builtin()), std::string()}) {
    auto document = website.document();
    document.trust_roots = roots;
    auto latest = update::latest(document);
    ASSERT_FALSE(latest.ok());
    EXPECT_THAT(latest.error(),
                StartsWith("asking " + document.url + " for the latest version failed: "));
    EXPECT_THAT(latest.error(), HasSubstr("certificate"));
  }
  // No request ever reaches the server, so each failure comes before any HTTP traffic.
  EXPECT_TRUE(website.server().received().empty());
}

TEST(VersionNumbers, ReadsThreeDecimalNumbers) {
  // Each part may carry one '+' and leading zeros, and the largest 64-bit value is accepted.
  const std::pair<const char*, update::Numbers> accepted[] = {
      {"0.3.3", {0, 3, 3}},
      {"+1.+2.+3", {1, 2, 3}},
      {"007.000.010", {7, 0, 10}},
      {"18446744073709551615.0.1", {18446744073709551615u, 0, 1}},
  };
  for (const auto& [text, expected] : accepted) {
    auto read = update::numbers(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_EQ(*read, expected) << text;
  }
  for (const char* text :
       {"1.0", "1.0.0.0", "1.0.0-beta", "1..0", ".1.0", "1.0.", "", "++1.0.0", "-1.0.0", "+.0.0",
        " 1.0.0", "1.0.0 ", "1.a.0", "0x1.0.0", "18446744073709551616.0.0", "１.0.0"}) {
    auto read = update::numbers(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), std::string("\"").append(text) + "\" is not a version like 0.3.3");
  }
}

TEST(VersionNumbers, QuotesRefusedTextsWithTheirSpecialCharactersEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"1\"0", "\"1\\\"0\" is not a version like 0.3.3"},
      {"1\\0", "\"1\\\\0\" is not a version like 0.3.3"},
      {"1.0\n", "\"1.0\\n\" is not a version like 0.3.3"},
      {"1\x01", "\"1\\u{1}\" is not a version like 0.3.3"},
  };
  for (const auto& [text, message] : cases) {
    auto read = update::numbers(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), message);
  }
}

TEST(VersionNumbers, ComparesPartByPartAsNumbers) {
  // "00.3.04" reads as 0.3.4, which is equal to the own version and so not newer.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"0.9.9", "0.10.0", true},   {"0.10.0", "0.9.9", false},  {"0.3.4", "0.3.4", false},
      {"0.3.4", "0.3.5", true},    {"0.3.4", "0.4.0", true},    {"0.3.4", "1.0.0", true},
      {"1.0.0", "0.99.99", false}, {"0.3.4", "00.3.04", false}, {"0.3.4", "+0.3.5", true},
  };
  for (const auto& [current, latest, newer] : cases) {
    auto decided = update::is_newer(current, latest);
    ASSERT_TRUE(decided.ok()) << current << " " << latest;
    EXPECT_EQ(*decided, newer) << current << " vs " << latest;
  }
}

TEST(VersionNumbers, ChecksThePublishedVersionFirst) {
  // With both texts bad, the published one's error is the one returned.
  auto decided = update::is_newer("own", "published");
  ASSERT_FALSE(decided.ok());
  EXPECT_EQ(decided.error(), "\"published\" is not a version like 0.3.3");
  decided = update::is_newer("own", "0.3.5");
  ASSERT_FALSE(decided.ok());
  EXPECT_EQ(decided.error(), "\"own\" is not a version like 0.3.3");
}

}  // namespace
