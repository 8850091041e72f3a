/*
 * Checks the command channel's request handling from the page to the answer. decode_request
 * refuses a request by origin and method first, then decodes the body by its content type, with a
 * size limit for JSON only. status_for maps each failure kind to an HTTP status. The args helpers
 * read typed values strictly out of a decoded body, and a Responder delivers exactly one reply
 * whether or not a command answers.
 */
#include "host/shell/command_channel.h"

#include <gtest/gtest.h>

namespace {

using shell::Bytes;
using shell::FailureKind;

// Headers as the page itself sends them, so each test changes only the content type and the body.
std::map<std::string, std::string> page_headers(std::string content_type) {
  return {{"origin", "app://localhost"}, {"content-type", std::move(content_type)}};
}

// Copies the characters byte for byte, with no terminator.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(CommandChannelOrigin, OnlyThePageItselfMayCall) {
  // Only the exact origin passes: a longer host, the loopback address over http, the literal
  // "null", a change of case and an empty value are all refused, so the comparison is exact and
  // case-sensitive.
  const std::pair<const char*, bool> cases[] = {
      {"app://localhost", true}, {"app://localhost.evil", false}, {"http://127.0.0.1:8000", false},
      {"null", false},           {"APP://LOCALHOST", false},      {"", false},
  };
  for (const auto& [origin, allowed] : cases) {
    std::string value = origin;
    EXPECT_EQ(shell::origin_allowed(&value), allowed) << origin;
  }
  // An absent origin header reaches origin_allowed as a null pointer and is refused.
  EXPECT_FALSE(shell::origin_allowed(nullptr));
}

TEST(CommandChannelDecoding, RefusesOtherOriginsAndMethodsBeforeReadingTheBody) {
  auto foreign = shell::decode_request(
      "/version", "POST", {{"origin", "https://example.org"}, {"content-type", "application/json"}},
      bytes_of("{}"));
  EXPECT_FALSE(foreign.request.has_value());
  EXPECT_EQ(foreign.failure_kind, FailureKind::refused);
  // The message names the command by its path without the leading slash.
  EXPECT_EQ(foreign.failure, "command version was called from an origin that is not the page's");

  // A request with no headers at all has no origin and is refused like a foreign one.
  auto no_origin = shell::decode_request("/version", "POST", {}, {});
  EXPECT_EQ(no_origin.failure_kind, FailureKind::refused);

  // The right origin is not enough: any method but POST is refused as well.
  auto get = shell::decode_request("/version", "GET", page_headers("application/json"), {});
  EXPECT_EQ(get.failure_kind, FailureKind::refused);
  EXPECT_EQ(get.failure, "command version must be called with POST");
}

TEST(CommandChannelDecoding, TellsRawBodiesFromNamedArguments) {
  // An octet-stream body is kept as raw bytes, unparsed, and an embedded zero byte survives.
  auto raw = shell::decode_request("/timestamp", "POST", page_headers("application/octet-stream"),
                                   Bytes{0x30, 0x00});
  ASSERT_TRUE(raw.request.has_value());
  EXPECT_EQ(raw.request->name, "timestamp");
  EXPECT_TRUE(raw.request->has_raw_body());
  EXPECT_EQ(std::get<Bytes>(raw.request->body), (Bytes{0x30, 0x00}));

  auto json = shell::decode_request("/track", "POST", page_headers("application/json"),
                                    bytes_of(R"({"event":"signed"})"));
  ASSERT_TRUE(json.request.has_value());
  EXPECT_FALSE(json.request->has_raw_body());
  EXPECT_EQ(std::get<shell::Json>(json.request->body)["event"], "signed");
  // The decoded request still answers header lookups, here the origin.
  EXPECT_EQ(*json.request->header("origin"), "app://localhost");

  // An empty JSON body becomes an empty object rather than a failure, so a command without
  // arguments may send nothing.
  auto empty = shell::decode_request("/read_pdf", "POST", page_headers("application/json"), {});
  ASSERT_TRUE(empty.request.has_value());
  EXPECT_TRUE(std::get<shell::Json>(empty.request->body).is_object());

  // Malformed JSON is an arguments failure, which status_for turns into 400.
  auto broken =
      shell::decode_request("/track", "POST", page_headers("application/json"), bytes_of("{event"));
  EXPECT_FALSE(broken.request.has_value());
  EXPECT_EQ(broken.failure_kind, FailureKind::arguments);
  EXPECT_EQ(broken.failure, "invalid arguments for command track: the body is not JSON");
}

TEST(CommandChannelDecoding, RefusesNamedArgumentsOverTheirLimitButNotRawBodies) {
  // A valid JSON text one byte over the limit: the size alone decides.
  std::string large = R"({"event":")" + std::string((1 << 20) - 11, 'x') + R"("})";
  ASSERT_EQ(large.size(), (1u << 20) + 1);
  auto refused =
      shell::decode_request("/track", "POST", page_headers("application/json"), bytes_of(large));
  EXPECT_FALSE(refused.request.has_value());
  EXPECT_EQ(refused.failure_kind, FailureKind::arguments);
  EXPECT_EQ(refused.failure,
            "invalid arguments for command track: a JSON body of 1048577 bytes is over the limit "
            "of 1048576");

  // Dropping the closing brace, putting it on the last quote, and turning the last x into a quote
  // leaves the text ending in "} again, valid and exactly 1048576 bytes long, which is accepted.
  large.pop_back();
  large.back() = '}';
  large[large.size() - 2] = '"';
  EXPECT_TRUE(
      shell::decode_request("/track", "POST", page_headers("application/json"), bytes_of(large))
          .request.has_value());
  // A raw body one byte over the same limit is accepted, so the limit applies to JSON bodies only.
  EXPECT_TRUE(shell::decode_request("/save_pdf", "POST", page_headers("application/octet-stream"),
                                    Bytes((1 << 20) + 1, 0x25))
                  .request.has_value());
}

TEST(CommandChannelStatus, SeparatesTheShellsFailuresFromTheCommands) {
  // Success is 200; the command's own failure is 500, bad arguments 400, an unknown name 404 and a
  // refusal 403.
  EXPECT_EQ(shell::status_for({shell::Answer(shell::Json(nullptr))}), 200u);
  EXPECT_EQ(shell::status_for({fail("x"), FailureKind::command}), 500u);
  EXPECT_EQ(shell::status_for({fail("x"), FailureKind::arguments}), 400u);
  EXPECT_EQ(shell::status_for({fail("x"), FailureKind::unknown_command}), 404u);
  EXPECT_EQ(shell::status_for({fail("x"), FailureKind::refused}), 403u);
}

TEST(CommandArguments, DecodesTextsAndByteArraysStrictly) {
  shell::CommandRequest request;
  request.name = "sign_signed_attributes";
  // Each key probes one way an array can fail to be bytes: values below 0, above 255, fractions,
  // and a string in place of an array.
  request.body = shell::Json{{"certificate", {48, 130, 255, 0}},
                             {"negative", {1, -1}},
                             {"large", {256}},
                             {"fraction", {1.5}},
                             {"word", "text"}};
  EXPECT_EQ(*shell::args::bytes(request, "certificate"), (Bytes{48, 130, 255, 0}));
  // Every rejected key gets the same message, which names the command and the key.
  for (const char* key : {"negative", "large", "fraction", "word"}) {
    auto decoded = shell::args::bytes(request, key);
    ASSERT_FALSE(decoded.ok()) << key;
    EXPECT_EQ(decoded.error(), "invalid arguments for command sign_signed_attributes: " +
                                   std::string(key) + " must be an array of bytes");
  }
  // A missing key has a message of its own rather than the type error.
  EXPECT_EQ(shell::args::bytes(request, "absent").error(),
            "invalid arguments for command sign_signed_attributes: missing key absent");
  EXPECT_EQ(*shell::args::text(request, "word"), "text");
  // text accepts only a JSON string, so an array of numbers is rejected.
  EXPECT_FALSE(shell::args::text(request, "certificate").ok());

  // A raw body has no keys at all, so every lookup fails with the same object error.
  request.body = Bytes{1, 2};
  EXPECT_EQ(shell::args::text(request, "word").error(),
            "invalid arguments for command sign_signed_attributes: expected a JSON object");
}

TEST(Responder, AnAbandonedRequestIsStillAnswered) {
  std::vector<shell::Reply> replies;
  {
    // The responder goes out of scope without sending; its destruction alone must produce the
    // reply.
    shell::Responder responder([&](shell::Reply reply) { replies.push_back(std::move(reply)); });
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result.error(), "the command ended without an answer");

  replies.clear();
  {
    shell::Responder responder([&](shell::Reply reply) { replies.push_back(std::move(reply)); });
    // After an explicit send, destruction adds no second reply: exactly one reply arrives, the
    // successful one.
    responder.send(shell::Answer(shell::Json("done")));
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].result.ok());
}

}  // namespace
