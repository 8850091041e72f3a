/*
 * Sends a DER time-stamp request by HTTP POST to a time-stamp server and returns the raw reply
 * bytes. timestamp first checks the request locally (leading 0x30, at most 256 bytes), so a bad
 * request causes no traffic. It then hands the request to http_client::exchange with a 64 KiB body
 * limit, checks the declared content type, and only after that looks at the body result. authority
 * picks the server address and a 15-second limit. Each failure becomes a message naming the
 * server's URL and the step that failed.
 */
#include "host/network/tsa.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ascii.h"
#include "host/quoted.h"

namespace tsa {
namespace {

constexpr std::size_t kLargestRequest = 256;
constexpr std::size_t kLargestReply = 65536;
constexpr std::chrono::seconds kTimeLimit{15};
constexpr std::string_view kReplyType = "application/timestamp-reply";

Result<void> check_request(std::span<const std::uint8_t> request) {
  // Checks run first byte, then size; e.g. a request starting with 0x31 fails with "Some(31)"
  // whatever its length.
  if (request.empty())
    return fail("a time-stamp request is a DER SEQUENCE, but it starts with None");
  if (request[0] != 0x30) {
    // Room for two hex digits and the terminating zero.
    char tag[3];
    std::snprintf(tag, sizeof tag, "%02x", request[0]);
    return fail("a time-stamp request is a DER SEQUENCE, but it starts with Some(" +
                std::string(tag) + ")");
  }
  if (request.size() > kLargestRequest) {
    return fail("a time-stamp request takes at most 256 bytes, got " +
                std::to_string(request.size()));
  }
  return {};
}

// The declared content type as a message may show it.
std::string content_type_text(const std::string* value) {
  if (value == nullptr) return "(none)";
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    // Any control byte other than tab, or any byte above 0x7e, turns the whole value into (not
    // text), which never matches the reply type.
    if ((byte < 0x20 || byte > 0x7e) && c != '\t') return "(not text)";
  }
  return *value;
}

// Media-type parameters (such as a charset) do not matter, and neither does case.
bool is_reply_type(std::string_view declared) {
  // E.g. "Application/Timestamp-Reply ; charset=x" keeps the part before ';', trims it and matches
  // ignoring case.
  return ascii::equal_ignoring_case(ascii::trim_blanks(declared.substr(0, declared.find(';'))),
                                    kReplyType);
}

}  // namespace

Result<void> check_reply_type(const std::string* content_type, const std::string& url) {
  const std::string declared = content_type_text(content_type);
  if (!is_reply_type(declared)) {
    return fail("the time-stamp server " + url + " replied with content type " + quoted(declared) +
                ", not application/timestamp-reply");
  }
  return {};
}

http_client::Endpoint authority() {
#ifdef VELLUMARK_AUTOMATION
  // Only when the automation build macro is defined can an environment variable replace the
  // address; the time limit stays 15 s either way.
  if (const char* url = std::getenv("VELLUMARK_AUTOMATION_TSA_URL"); url != nullptr) {
    return {url, kTimeLimit, {}};
  }
#endif
  // Plain HTTP: the reply is a signed token that the page checks itself.
  return {"http://" VELLUMARK_TSA_HOST ":8318/tsa", kTimeLimit, {}};
}

Result<std::vector<std::uint8_t>> timestamp(std::span<const std::uint8_t> request,
                                            const http_client::Endpoint& authority,
                                            std::stop_token stop) {
  RETURN_IF_FAILED(check_request(request));

  http_client::Request post{http_client::Request::Method::post,
                            {"Content-Type: application/timestamp-query"},
                            request,
                            std::move(stop)};
  auto response = http_client::exchange(authority, post, http_client::BodyLimit{kLargestReply});
  if (!response) {
    return fail("asking the time-stamp server " + authority.url + " failed: " + response.error());
  }
  // The content type is checked before the body result, so a wrong type is reported even when the
  // body also failed, for example by exceeding 64 KiB.
  if (auto type = check_reply_type(response->header("content-type"), authority.url); !type) {
    return fail(type.error());
  }
  if (!response->body) {
    return fail("reading the time-stamp server's reply from " + authority.url +
                " failed: " + response->body.error());
  }
  return std::move(*response->body);
}

}  // namespace tsa
