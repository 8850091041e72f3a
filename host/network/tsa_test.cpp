/*
 * Exercises tsa::timestamp against a local TestServer that plays one scripted reply: a head built
 * by reply_head, then a body. Each test points an Endpoint at the server's "/tsa" path, calls the
 * relay, and checks either the bytes returned or the exact error text. Where it matters, it also
 * checks what the server received or how many connections it saw. request_of, text_of and
 * answering build the request, a binary reply body and the server script that the cases share.
 */
#include "host/network/tsa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <thread>

#include "host/network/testing/test_server.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::reply_head;
using testing_support::TestServer;
using Bytes = std::vector<std::uint8_t>;

// The whole header line, as reply_head takes it, so the relay sees the declared time-stamp reply
// type.
const std::string kReplyType = "Content-Type: application/timestamp-reply";

// A DER SEQUENCE of the given length, as far as the relay looks at it.
Bytes request_of(std::size_t size) {
  // Every byte but the first is filler; the first becomes 0x30, the SEQUENCE tag the relay checks,
  // so any non-empty size passes that check.
  Bytes request(size, 0x5a);
  if (size > 0) request[0] = 0x30;
  return request;
}

std::string text_of(std::size_t size) {
  std::string text(size, '\0');
  // Each byte keeps the low eight bits of i * 7, so the body holds both a zero byte (i = 0) and
  // bytes above 0x7f (i = 20 gives 140), which a relay treating the reply as text would lose.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7);
  return text;
}

// The declared body length is taken from the body itself, so the head and the body always agree.
TestServer::Script answering(std::vector<std::string> headers, std::string body, int status = 200) {
  return {reply_head(status, headers, body.size()), std::move(body)};
}

http_client::Endpoint authority_at(const TestServer& server,
                                   std::chrono::milliseconds limit = 10s) {
  // The third member leaves the trust roots empty; these servers are built without a TLS identity.
  return {server.url("/tsa"), limit, {}};
}

TEST(TimestampRelay, PostsTheRequestAndReturnsTheReplyByteForByte) {
  const std::string reply = text_of(300);  // includes zero bytes and bytes above 0x7f
  TestServer server(answering({kReplyType}, reply));
  const Bytes request = request_of(256);  // the largest request accepted

  auto answered = tsa::timestamp(request, authority_at(server));

  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(*answered, Bytes(reply.begin(), reply.end()));
  // Exactly one request shows that the relay sends once and does not retry.
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/tsa");
  EXPECT_EQ(received[0].headers["content-type"], "application/timestamp-query");
  EXPECT_EQ(received[0].body, std::string(request.begin(), request.end()));
}

TEST(TimestampRelay, RefusesMalformedRequestsBeforeAnyTraffic) {
  TestServer server(answering({kReplyType}, "unused"));
  // Only a first byte of 0x30 passes: SET (0x31), a context tag (0xa0) and NULL (0x05) are
  // refused, and the text names the first byte in lower-case hex, or None when there is none.
  // Requests above 256 bytes are refused by length.
  const std::pair<Bytes, std::string> cases[] = {
      {{}, "a time-stamp request is a DER SEQUENCE, but it starts with None"},
      {{0x31, 0x00}, "a time-stamp request is a DER SEQUENCE, but it starts with Some(31)"},
      {{0xa0}, "a time-stamp request is a DER SEQUENCE, but it starts with Some(a0)"},
      {{0x05, 0x00}, "a time-stamp request is a DER SEQUENCE, but it starts with Some(05)"},
      {request_of(257), "a time-stamp request takes at most 256 bytes, got 257"},
      {request_of(4000), "a time-stamp request takes at most 256 bytes, got 4000"},
  };
  for (const auto& [request, message] : cases) {
    auto answered = tsa::timestamp(request, authority_at(server));
    ASSERT_FALSE(answered.ok()) << message;
    EXPECT_EQ(answered.error(), message);
  }
  // All six cases share one server, so zero connections shows that every refusal comes before any
  // network traffic.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(TimestampRelay, AcceptsTheReplyTypeWhateverItsCaseParametersOrSurroundingBlanks) {
  // Mixed case, a parameter after ';', extra blanks around the type, an empty trailing parameter
  // and a lower-case header name must all count as the reply type.
  for (const std::string header : {
           "Content-Type: Application/TimeStamp-Reply; charset=binary",
           "Content-Type:  application/timestamp-reply  ",
           "Content-Type: application/timestamp-reply ;",
           "content-TYPE: APPLICATION/TIMESTAMP-REPLY",
       }) {
    // The s suffix keeps the embedded zero byte; a plain literal would end the body at "\x02\x01".
    TestServer server(answering({header}, "\x30\x03\x02\x01\x00"s));
    auto answered = tsa::timestamp(request_of(67), authority_at(server));
    ASSERT_TRUE(answered.ok()) << header << ": " << answered.error();
    EXPECT_EQ(*answered, (Bytes{0x30, 0x03, 0x02, 0x01, 0x00})) << header;
  }
}

TEST(TimestampRelay, RefusesRepliesNotDeclaredAsTimeStampReplies) {
  // A missing header is shown as (none), a type with a byte above 0x7f or a control byte as (not
  // text), and quotes and backslashes are escaped. "replyx" shows that the type must match
  // exactly, not by prefix.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "\"(none)\""},
      {"Content-Type: text/html; charset=utf-8", "\"text/html; charset=utf-8\""},
      {"Content-Type: application/timestamp-reply\x80", "\"(not text)\""},
      {"Content-Type: application/\x01timestamp-reply", "\"(not text)\""},
      {"Content-Type: application/timestamp-query", "\"application/timestamp-query\""},
      {"Content-Type: application/timestamp-replyx", "\"application/timestamp-replyx\""},
      {"Content-Type: application/\"odd\\type\"", "\"application/\\\"odd\\\\type\\\"\""},
  };
  for (const auto& [header, shown] : cases) {
    std::vector<std::string> headers;
    if (header) headers.push_back(*header);
    // The body looks like DER, so only the declared type can cause the failure.
    TestServer server(answering(headers, "\x30\x00"s));
    auto authority = authority_at(server);
    auto answered = tsa::timestamp(request_of(67), authority);
    ASSERT_FALSE(answered.ok()) << shown;
    EXPECT_EQ(answered.error(), "the time-stamp server " + authority.url +
                                    " replied with content type " + shown +
                                    ", not application/timestamp-reply");
  }
}

// The reply limit is 65536 bytes: a body of exactly that size passes and one byte more is refused
// with the HTTP client's own limit message.
TEST(TimestampRelay, ReadsRepliesUpToTheSizeLimit) {
  TestServer largest(answering({kReplyType}, text_of(65536)));
  auto answered = tsa::timestamp(request_of(67), authority_at(largest));
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->size(), 65536u);

  TestServer too_large(answering({kReplyType}, text_of(65537)));
  auto authority = authority_at(too_large);
  auto refused = tsa::timestamp(request_of(67), authority);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "reading the time-stamp server's reply from " + authority.url +
                                 " failed: the response body is larger than request limit: 65536");
}

TEST(TimestampRelay, ReportsARefusedStatusWithoutLookingFurther) {
  // The type and the body are both acceptable, so the failure comes from the status alone.
  for (int status : {400, 404, 503}) {
    TestServer server(answering({kReplyType}, "\x30\x00"s, status));
    auto authority = authority_at(server);
    auto answered = tsa::timestamp(request_of(67), authority);
    ASSERT_FALSE(answered.ok()) << status;
    EXPECT_EQ(answered.error(), "asking the time-stamp server " + authority.url +
                                    " failed: http status: " + std::to_string(status));
  }
}

TEST(TimestampRelay, TellsWhereTheTimeLimitRanOut) {
  // The error prefixes separate the two stages: a silence before any reply is reported as asking,
  // and a body that stops after the head (10 bytes declared, none sent) as reading. The 300 ms
  // limit keeps the test short.
  TestServer silent({reply_head(200, {kReplyType}, 10), "", TestServer::Script::Then::stay_silent});
  auto authority = authority_at(silent, 300ms);
  auto unanswered = tsa::timestamp(request_of(67), authority);
  ASSERT_FALSE(unanswered.ok());
  EXPECT_THAT(unanswered.error(),
              StartsWith("asking the time-stamp server " + authority.url + " failed: "));
  EXPECT_THAT(unanswered.error(), HasSubstr("timed out"));

  TestServer stalling(
      {reply_head(200, {kReplyType}, 10), "", TestServer::Script::Then::stall_after_head});
  authority = authority_at(stalling, 300ms);
  auto unread = tsa::timestamp(request_of(67), authority);
  ASSERT_FALSE(unread.ok());
  EXPECT_THAT(unread.error(), StartsWith("reading the time-stamp server's reply from " +
                                         authority.url + " failed: "));
  EXPECT_THAT(unread.error(), HasSubstr("timed out"));
}

// At shutdown the relay must not wait out its 15 seconds for an authority that keeps silent.
TEST(TimestampRelay, IsCalledOffOnceAskedToStop) {
  // The limit matches the authority's 15 seconds. The stopper thread waits until the request has
  // arrived, so the stop lands during the exchange, not before it.
  TestServer silent({"", "", TestServer::Script::Then::stay_silent});
  const http_client::Endpoint authority{silent.url("/tsa"), 15s, {}};
  std::stop_source stop;
  std::jthread stopper([&] {
    silent.wait_for_requests(1, 10s);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto answered = tsa::timestamp(request_of(67), authority, stop.get_token());
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error(), "asking the time-stamp server " + authority.url +
                                  " failed: the exchange was called off");
  // Finishing well under the 15 second limit shows that the stop ended the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(TimestampRelay, ReportsAnAuthorityThatCannotBeReached) {
  // The server is destroyed at the end of the block, leaving a URL whose server is gone.
  std::string url;
  {
    TestServer gone(answering({kReplyType}, ""));
    url = gone.url("/tsa");
  }
  auto answered = tsa::timestamp(request_of(67), {url, 5s, {}});
  ASSERT_FALSE(answered.ok());
  // Only the prefix is checked; the reason after it is not pinned.
  EXPECT_THAT(answered.error(), StartsWith("asking the time-stamp server " + url + " failed: "));
}

}  // namespace
