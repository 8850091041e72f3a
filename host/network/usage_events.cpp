/*
 * Checks a usage event's name against a fixed list and its version against plain characters, then
 * builds a form body. Unless VELLUMARK_NO_STATS is set, it hands copies of the body, the endpoint
 * and its roots to a detached thread. That thread posts the body and discards the outcome, so send
 * returns before any network work.
 */
#include "host/network/usage_events.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "common/platform.h"
#include "host/network/trust_roots.h"
#include "host/quoted.h"

namespace usage_events {
namespace {

constexpr std::chrono::seconds kTimeLimit{10};

constexpr std::array<std::string_view, 5> kEvents = {
    "launch", "signed", "sign-failed", "timestamp-failed", "no-certificate",
};

// The form body carries values unencoded, so they must need no encoding.
bool is_plain_version(std::string_view version) {
  // '+' would decode as a space in a form, and '&' or '=' would start new fields, so only ASCII
  // letters, digits, '.' and '-' are let through: "0.3.4&os=x" and "0.3.4+1" are refused.
  return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
}

// Owns everything the sending thread needs, so that nothing refers back to the caller.
void post(std::string body, http_client::Endpoint endpoint, std::string trust_roots) {
  // The endpoint only refers to its roots, so it is pointed at this thread's own copy.
  endpoint.trust_roots = trust_roots;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                            body.size());
  http_client::Request request{http_client::Request::Method::post,
                               {"Content-Type: application/x-www-form-urlencoded"},
                               bytes};
  (void)http_client::exchange(endpoint, request, http_client::skip_body);
}

}  // namespace

http_client::Endpoint endpoint() {
#ifdef VELLUMARK_AUTOMATION
  if (const char* url = std::getenv("VELLUMARK_AUTOMATION_EVENTS_URL"); url != nullptr) {
    return {url, kTimeLimit, {}};
  }
#endif
  return {"https://" VELLUMARK_WEBSITE_HOST "/app/event", kTimeLimit, trust_roots::builtin()};
}

Result<void> send(std::string_view event, std::string_view version,
                  const http_client::Endpoint& endpoint) {
  if (std::find(kEvents.begin(), kEvents.end(), event) == kEvents.end()) {
    return fail("unknown usage event " + quoted(event));
  }
  const std::string os = build_platform();
  if (!is_plain_version(version)) {
    return fail("unexpected version " + quoted(version) + " or OS " + quoted(os));
  }
  std::string body =
      "event=" + std::string(event) + "&version=" + std::string(version) + "&os=" + os;
  // The checks run before this switch, so bad input fails even when sending is switched off.
  if (std::getenv("VELLUMARK_NO_STATS") != nullptr) return {};

  try {
    // std::thread throws std::system_error when it cannot start a thread.
    std::thread(post, std::move(body), endpoint, std::string(endpoint.trust_roots)).detach();
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  return {};
}

}  // namespace usage_events
