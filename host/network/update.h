#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "host/network/http_client.h"

// Asks the product website which release is the latest and compares it with this build.
namespace update {

// The version document as this program reads it; other members are ignored.
struct Latest {
  std::string version;
};

// A version's three numbers, ordered major first.
struct Numbers {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const Numbers&) const = default;
};

// The version document of this build: "https://" + website + "/version.json", 10 seconds,
// checked against the built-in roots. Programs built for automation take the address from
// VELLUMARK_AUTOMATION_UPDATE_URL and its only trusted root from the PEM file named by
// VELLUMARK_AUTOMATION_UPDATE_ROOT when the address is set, for a local HTTPS server in tests.
http_client::Endpoint document();

// Fetches the document and returns its version text, which `numbers` accepts. Once `stop` is
// requested the exchange is called off and fails.
Result<std::string> latest(const http_client::Endpoint& document, std::stop_token stop = {});

// Reads the version document; a failure is the JSON reader's text.
Result<Latest> parse(std::string_view json);

// Three dot-separated decimal numbers, each fitting 64 bits; nothing else.
Result<Numbers> numbers(std::string_view version);

// Whether `latest` is a later release than `current`.
Result<bool> is_newer(std::string_view current, std::string_view latest);

// The published version when it is later than `own`, otherwise nothing.
Result<std::optional<std::string>> newer_than(std::string_view own,
                                              const http_client::Endpoint& document,
                                              std::stop_token stop = {});

}  // namespace update
