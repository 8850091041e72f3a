#include "host/network/revocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "host/network/testing/test_server.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using revocation::Kind;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::reply_head;
using testing_support::TestServer;
using Bytes = std::vector<std::uint8_t>;

// Whole header lines for reply_head, which itself adds only Content-Length and Connection.
const std::string kOcspType = "Content-Type: application/ocsp-response";
const std::string kCrlType = "Content-Type: application/pkix-crl";
// A DER SEQUENCE, as far as the gate looks at an OCSP request.
const Bytes kOcspRequest = {0x30, 0x06, 0x30, 0x04, 0x30, 0x02, 0x05, 0x00};

// Binary bytes of any length: zero bytes and bytes above 0x7f included.
std::string body_of(std::size_t size) {
  // Fills each byte with i * 13 + 1 truncated to a byte: i = 0 gives 1, i = 10 gives 131 (above
  // 0x7f), and i = 59 gives 768, which truncates to 0, so bodies longer than 59 bytes hold a zero
  // byte.
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 13 + 1);
  return text;
}

// Copies a std::string body into the byte vector type that fetch returns, so the two compare
// directly with EXPECT_EQ.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Content-Length is taken from the body itself, so the scripted head and body always agree; the
// status defaults to 200.
TestServer::Script answering(std::vector<std::string> headers, std::string body, int status = 200) {
  return {reply_head(status, headers, body.size()), std::move(body)};
}

// The short body only gives the redirect reply a non-empty body; no test reads it.
TestServer::Script redirecting(int status, const std::string& location) {
  return answering({"Location: " + location}, "moved", status);
}

// The rules of the automation builds with loopback allowed, and a time limit short enough for
// tests that wait for it.
revocation::Policy loopback_policy(std::chrono::milliseconds limit = 10s) {
  // Every other field keeps revocation::Policy's defaults; loopback must be allowed because each
  // TestServer listens on 127.0.0.1.
  revocation::Policy policy;
  policy.time_limit = limit;
  policy.addresses.allow_loopback = true;
  return policy;
}

revocation::Query ocsp(std::string url, Bytes request = kOcspRequest) {
  return {Kind::ocsp, std::move(url), std::move(request)};
}
// A CRL query carries no request bytes, and the tests expect it to be fetched with GET.
revocation::Query crl(std::string url) { return {Kind::crl, std::move(url), {}}; }

TEST(RevocationFetch, PostsTheOcspRequestAndReturnsTheResponseByteForByte) {
  // 3000 binary bytes, so any truncation or text conversion inside fetch would change the compared
  // result.
  const std::string response = body_of(3000);
  TestServer responder(answering({kOcspType}, response));

  auto fetched = revocation::fetch(ocsp(responder.url("/ocsp")), loopback_policy());

  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(*fetched, bytes(response));
  auto received = responder.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/ocsp");
  // The key is lower case because TestServer folds header names when it records a request.
  EXPECT_EQ(received[0].headers["content-type"], "application/ocsp-request");
  EXPECT_EQ(received[0].body, std::string(kOcspRequest.begin(), kOcspRequest.end()));
}

TEST(RevocationFetch, GetsACrlDeclaredInAnyOfTheTypesServersUse) {
  // Each type gets a fresh server; the last entry shows that letter case and parameters after ';'
  // are ignored.
  for (const std::string type : {
           "application/pkix-crl",
           "application/x-pkcs7-crl",
           "application/x-x509-crl",
           "application/octet-stream",
           "Application/PKIX-CRL; charset=binary",
       }) {
    const std::string list = body_of(700);
    TestServer server(answering({"Content-Type: " + type}, list));
    auto fetched = revocation::fetch(crl(server.url("/ca.crl")), loopback_policy());
    ASSERT_TRUE(fetched.ok()) << type << ": " << fetched.error();
    EXPECT_EQ(*fetched, bytes(list)) << type;
    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET") << type;
    EXPECT_EQ(received[0].target, "/ca.crl") << type;
    EXPECT_TRUE(received[0].body.empty()) << type;
  }
}

TEST(RevocationFetch, RefusesAnswersOfAnotherType) {
  const std::string ocsp_expected = "application/ocsp-response";
  const std::string crl_expected =
      "application/pkix-crl, application/x-pkcs7-crl, application/x-x509-crl or "
      "application/octet-stream";
  struct Case {
    Kind kind;
    std::optional<std::string> header;
    std::string shown;
  };
  // Each case pairs a query kind with a Content-Type header, or none, and the text the error
  // should quote; a missing header shows as (none), and application/pkix-crlx shows that a
  // matching prefix is not enough.
  const Case cases[] = {
      {Kind::ocsp, "Content-Type: text/html; charset=utf-8", "\"text/html; charset=utf-8\""},
      {Kind::ocsp, "Content-Type: application/octet-stream", "\"application/octet-stream\""},
      {Kind::ocsp, "Content-Type: application/pkix-crl", "\"application/pkix-crl\""},
      {Kind::ocsp, std::nullopt, "\"(none)\""},
      {Kind::crl, "Content-Type: text/html", "\"text/html\""},
      {Kind::crl, "Content-Type: application/ocsp-response", "\"application/ocsp-response\""},
      {Kind::crl, "Content-Type: application/pkix-crlx", "\"application/pkix-crlx\""},
      {Kind::crl, std::nullopt, "\"(none)\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    if (c.header) headers.push_back(*c.header);
    // The s suffix keeps the embedded zero byte, so the body is two bytes long; a plain literal
    // would end at that zero.
    TestServer server(answering(headers, "\x30\x00"s));
    const std::string url = server.url("/r");
    auto fetched =
        revocation::fetch(c.kind == Kind::ocsp ? ocsp(url) : crl(url), loopback_policy());
    ASSERT_FALSE(fetched.ok()) << c.shown;
    // The message names the server by the URL asked and lists every type accepted for that kind.
    EXPECT_EQ(fetched.error(), (c.kind == Kind::ocsp ? "the OCSP responder " : "the CRL server ") +
                                   url + " replied with content type " + c.shown + ", not " +
                                   (c.kind == Kind::ocsp ? ocsp_expected : crl_expected));
  }
}

TEST(RevocationFetch, ReadsBodiesUpToTheLimitOfTheirKind) {
  // A body of exactly the limit passes; one byte more fails while reading, and the expected
  // message gives that limit as 1048576.
  TestServer largest(answering({kOcspType}, body_of(revocation::kLargestOcspResponse)));
  auto fetched = revocation::fetch(ocsp(largest.url("/ocsp")), loopback_policy());
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(fetched->size(), revocation::kLargestOcspResponse);

  TestServer too_large(answering({kOcspType}, body_of(revocation::kLargestOcspResponse + 1)));
  const std::string url = too_large.url("/ocsp");
  auto refused = revocation::fetch(ocsp(url), loopback_policy());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "reading the OCSP responder's reply from " + url +
                " failed: the response body is larger than request limit: 1048576");

  // CRLs may be several megabytes.
  TestServer large_list(answering({kCrlType}, body_of(3 * 1024 * 1024)));
  // A 3 MiB list succeeds, so CRLs are read under a larger limit than OCSP responses.
  auto list = revocation::fetch(crl(large_list.url("/big.crl")), loopback_policy());
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->size(), 3u * 1024 * 1024);
}

TEST(RevocationFetch, GivesUpWhenTheServerIsSlowerThanTheTimeLimit) {
  // stay_silent sends no head at all, so that failure is reported as asking; the stalling server
  // below sends a head promising 10 bytes and then no body, so its failure is reported as reading.
  TestServer silent({reply_head(200, {kOcspType}, 10), "", TestServer::Script::Then::stay_silent});
  std::string url = silent.url("/ocsp");
  // 300 ms keeps the wait for the time limit short.
  auto unanswered = revocation::fetch(ocsp(url), loopback_policy(300ms));
  ASSERT_FALSE(unanswered.ok());
  EXPECT_THAT(unanswered.error(), StartsWith("asking the OCSP responder " + url + " failed: "));
  EXPECT_THAT(unanswered.error(), HasSubstr("timed out"));

  TestServer stalling(
      {reply_head(200, {kCrlType}, 10), "", TestServer::Script::Then::stall_after_head});
  url = stalling.url("/ca.crl");
  auto unread = revocation::fetch(crl(url), loopback_policy(300ms));
  ASSERT_FALSE(unread.ok());
  EXPECT_THAT(unread.error(),
              StartsWith("reading the CRL server's reply from " + url + " failed: "));
  EXPECT_THAT(unread.error(), HasSubstr("timed out"));
}

TEST(RevocationFetch, TheTimeLimitCoversEveryRedirect) {
  TestServer stalling(
      {reply_head(200, {kCrlType}, 10), "", TestServer::Script::Then::stall_after_head});
  TestServer redirect(redirecting(302, stalling.url("/ca.crl")));
  // Timed from before the call; the redirect is answered at once, so nearly all of the 1 s goes to
  // the stalling server.
  const auto started = std::chrono::steady_clock::now();
  auto fetched = revocation::fetch(crl(redirect.url("/moved.crl")), loopback_policy(1s));
  ASSERT_FALSE(fetched.ok());
  EXPECT_THAT(fetched.error(), HasSubstr("timed out"));
  // Short of two limits: the second server got what was left of the first one's, not a new one.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1800ms);
}

TEST(RevocationFetch, EndsWhenAskedToStop) {
  TestServer silent({reply_head(200, {kOcspType}, 10), "", TestServer::Script::Then::stay_silent});
  const std::string url = silent.url("/ocsp");
  std::stop_source stop;
  // Stops only after the server has recorded the request, so fetch is called off mid-exchange
  // rather than before it starts; the 60 s limit leaves the stop as the only way the call can end,
  // and the jthread joins when the test returns.
  std::jthread stopper([&] {
    silent.wait_for_requests(1, 10s);
    stop.request_stop();
  });
  auto fetched = revocation::fetch(ocsp(url), loopback_policy(60s), stop.get_token());
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(),
            "asking the OCSP responder " + url + " failed: the exchange was called off");
}

TEST(RevocationFetch, FollowsUpToThreeRedirectsKeepingThePost) {
  const std::string response = body_of(100);
  TestServer responder(answering({kOcspType}, response));
  // Built from the last hop back so each Location can name the next server's URL: first 307 to
  // second, 302 to third, 308 to responder, three redirects in all.
  TestServer third(redirecting(308, responder.url("/final")));
  TestServer second(redirecting(302, third.url("/third")));
  TestServer first(redirecting(307, second.url("/second")));

  auto fetched = revocation::fetch(ocsp(first.url("/first")), loopback_policy());

  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(*fetched, bytes(response));
  // Each hop saw exactly one request, every one a POST with the unchanged body, the 302 hop
  // included.
  for (const auto* server : {&first, &second, &third, &responder}) {
    auto received = server->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST") << received[0].target;
    EXPECT_EQ(received[0].body, std::string(kOcspRequest.begin(), kOcspRequest.end()))
        << received[0].target;
  }
}

TEST(RevocationFetch, SeeOtherAsksForTheOtherResourceWithoutTheRequest) {
  // A separate server, so the request it records is the one made after the 303.
  TestServer other(answering({kOcspType}, "\x30\x03\x0a\x01\x00"s));
  TestServer responder(redirecting(303, other.url("/answer")));
  auto fetched = revocation::fetch(ocsp(responder.url("/ocsp")), loopback_policy());
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  auto received = other.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_TRUE(received[0].body.empty());
}

TEST(RevocationFetch, RefusesAFourthRedirect) {
  // Relative, so always back to the same server.
  TestServer loop(redirecting(301, "/again"));
  // Expected requests are the first plus three followed redirects; the fourth Location is refused
  // without another request, giving four in all.
  const std::string url = loop.url("/start.crl");
  auto fetched = revocation::fetch(crl(url), loopback_policy());
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(),
            "asking the CRL server " + url + " failed: it redirected more than 3 times");
  std::vector<std::string> targets;
  for (const auto& request : loop.received()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/start.crl", "/again", "/again", "/again"}));
}

TEST(RevocationFetch, RefusesRedirectsToAnythingButTheWeb) {
  // Includes an upper-case scheme, so the scheme check must ignore case.
  for (const std::string location : {
           "file:///etc/passwd",
           "FILE:///etc/passwd",
           "ftp://ftp.example.com/ca.crl",
           "ldap://directory.example.com/cn=CA?certificateRevocationList",
           "gopher://127.0.0.1:25/_HELO",
           "dict://127.0.0.1:11211/stats",
           "javascript:alert(1)",
       }) {
    TestServer server(redirecting(302, location));
    const std::string url = server.url("/ca.crl");
    auto fetched = revocation::fetch(crl(url), loopback_policy());
    ASSERT_FALSE(fetched.ok()) << location;
    EXPECT_EQ(fetched.error(), "asking the CRL server " + url + " failed: it redirected to \"" +
                                   location + "\", which is not an http or https address");
    // One connection only: the Location is refused before anything is sent to it.
    EXPECT_EQ(server.connections(), 1u) << location;
  }
}

TEST(RevocationFetch, RefusesRedirectsToAddressesThatAreNotPublic) {
  // Each reason names the host taken from the Location and the class of address it falls in.
  const std::pair<std::string, std::string> cases[] = {
      {"http://10.0.0.1:8080/ca.crl", "10.0.0.1 is a private address, not a public one"},
      {"http://169.254.169.254/latest/meta-data/",
       "169.254.169.254 is a link-local address, not a public one"},
      {"http://[fd00::1]/ca.crl", "fd00::1 is a unique local address, not a public one"},
      {"https://192.168.1.1/ca.crl", "192.168.1.1 is a private address, not a public one"},
      {"http://0.0.0.0:9/", "0.0.0.0 is the unspecified address, not a public one"},
  };
  for (const auto& [location, reason] : cases) {
    TestServer server(redirecting(302, location));
    const std::string url = server.url("/ca.crl");
    auto fetched = revocation::fetch(crl(url), loopback_policy(2s));
    ASSERT_FALSE(fetched.ok()) << location;
    EXPECT_EQ(fetched.error(), "asking the CRL server " + url + " failed: " + reason);
  }
}

TEST(RevocationFetch, WithoutTheLoopbackAllowanceReachesNoLoopbackAddressInAnyForm) {
  TestServer server(answering({kCrlType}, "\x30\x00"s));
  const std::string port = server.url("").substr(server.url("").rfind(':'));
  // A default Policy, with loopback not allowed.
  revocation::Policy strict;
  // Each entry is a way of writing a loopback host, in dotted, shortened, numeric, hex, octal,
  // IPv6 and name forms, and each must be refused.
  for (const std::string host : {
           "127.0.0.1",
           "127.1",
           "2130706433",
           "0x7f.1",
           "0177.0.0.1",
           "0x7f000001",
           "[::ffff:127.0.0.1]",
           "[::1]",
           "localhost",
       }) {
    const std::string url = "http://" + host + port + "/ca.crl";
    auto fetched = revocation::fetch(crl(url), strict);
    ASSERT_FALSE(fetched.ok()) << url;
    EXPECT_THAT(fetched.error(), StartsWith("asking the CRL server " + url + " failed: "));
    EXPECT_THAT(fetched.error(), HasSubstr("is a loopback address")) << url;
    EXPECT_THAT(fetched.error(), testing::EndsWith(", not a public one")) << url;
  }
  // No spelling reached the server; each was refused before connecting.
  EXPECT_EQ(server.connections(), 0u);

  // The same server is reached once loopback is allowed, under a numeric name too.
  auto allowed = revocation::fetch(crl("http://2130706433" + port + "/ca.crl"), loopback_policy());
  EXPECT_TRUE(allowed.ok()) << allowed.error();
}

TEST(RevocationFetch, RefusesAddressesThatAreNotHttpOrHttpsBeforeAnyTraffic) {
  // Scheme refusals and unreadable URLs give two message forms; both start with the quoted address
  // rather than a server name, and no server is involved.
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", "is not an http or https address"},
      {"ftp://ftp.example.com/ca.crl", "is not an http or https address"},
      {"ldap:///cn=CA?certificateRevocationList", "is not an http or https address"},
      {"data:application/pkix-crl;base64,MAA=", "is not an http or https address"},
      {"//example.com/ca.crl", "cannot be read: "},
      {"", "cannot be read: "},
      {"http://", "cannot be read: "},
      {"http://exa mple.com/ca.crl", "cannot be read: "},
  };
  for (const auto& [url, reason] : cases) {
    auto fetched = revocation::fetch(crl(url), loopback_policy());
    ASSERT_FALSE(fetched.ok()) << url;
    EXPECT_THAT(fetched.error(), StartsWith("the revocation address \"" + url + "\" " + reason));
  }
}

TEST(RevocationFetch, ChecksTheOcspRequestBeforeAnyTraffic) {
  TestServer server(answering({kOcspType}, "unused"));
  // One byte over kLargestOcspRequest, with a leading 0x30 so that only the size check can fail.
  Bytes largest(revocation::kLargestOcspRequest + 1, 0x00);
  largest[0] = 0x30;
  const std::pair<Bytes, std::string> cases[] = {
      {{}, "an OCSP request is a DER SEQUENCE, but it is empty"},
      {{0x31, 0x00}, "an OCSP request is a DER SEQUENCE, but it starts with 0x31"},
      {largest, "an OCSP request takes at most 65536 bytes, got 65537"},
  };
  for (const auto& [request, message] : cases) {
    auto fetched = revocation::fetch(ocsp(server.url("/ocsp"), request), loopback_policy());
    ASSERT_FALSE(fetched.ok()) << message;
    EXPECT_EQ(fetched.error(), message);
  }
  // None of the three requests reached the server.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(RevocationFetch, ReportsRefusedStatusesAndRedirectsThatLeadNowhere) {
  // A 304 counts as a failure just like 404 and 503; a 302 without Location gets its own message.
  const std::pair<TestServer::Script, std::string> cases[] = {
      {answering({kCrlType}, "", 404), "http status: 404"},
      {answering({kCrlType}, "", 503), "http status: 503"},
      {answering({kCrlType}, "", 304), "http status: 304"},
      {answering({kCrlType}, "", 302), "it redirected (http status: 302) without naming where to"},
  };
  for (const auto& [script, reason] : cases) {
    TestServer server(script);
    const std::string url = server.url("/ca.crl");
    auto fetched = revocation::fetch(crl(url), loopback_policy());
    ASSERT_FALSE(fetched.ok()) << reason;
    EXPECT_EQ(fetched.error(), "asking the CRL server " + url + " failed: " + reason);
  }
}

}  // namespace
