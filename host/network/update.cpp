/*
 * Checks for a newer release. latest fetches the version document with a 4096-byte body limit,
 * reads it as JSON through parse, and accepts its version only if numbers reads three parts.
 * newer_than chains latest with is_newer, which orders Numbers by its defaulted comparison.
 * document() picks the endpoint: the built-in website with the built-in roots, or, in automation
 * builds, an address and a root file taken from the environment.
 */
#include "host/network/update.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "host/network/trust_roots.h"
#include "host/quoted.h"

namespace update {
namespace {

// Passed to the HTTP client as the body limit; a larger document fails while it is being read.
constexpr std::size_t kLargestDocument = 4096;
constexpr std::chrono::seconds kTimeLimit{10};

// Accepts one optional '+' and then decimal digits that must fill the whole part and fit 64 bits.
// "05" gives 5, while "+", "-1", "0x1" and "18446744073709551616" fail.
Result<std::uint64_t> number(std::string_view part) {
  // std::from_chars takes no leading '+', so one is stripped here; "++1" leaves "+1", which
  // from_chars then refuses.
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return fail("empty");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The end check refuses trailing text such as "0-beta", which from_chars would otherwise read as
  // 0.
  if (error != std::errc() || end != part.data() + part.size()) return fail("not a number");
  return value;
}

// nlohmann's texts start with their own tag ("[json.exception.parse_error.101] "); the message
// after it is the reason.
std::string reader_text(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    // Cuts everything up to the first "] ", so the tagged text becomes "parse error ..."; a text
    // without that tag is kept whole.
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

#ifdef VELLUMARK_AUTOMATION
namespace {
// The PEM file named by VELLUMARK_AUTOMATION_UPDATE_ROOT, read once and kept for the process, since
// an endpoint only refers to its roots.
std::string_view automation_root() {
  // A function-local static is built once, even with several threads; with the variable unset, the
  // roots are empty.
  static const std::string root = [] {
    const char* path = std::getenv("VELLUMARK_AUTOMATION_UPDATE_ROOT");
    if (path == nullptr) return std::string();
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return root;
}
}  // namespace
#endif

http_client::Endpoint document() {
#ifdef VELLUMARK_AUTOMATION
  if (const char* url = std::getenv("VELLUMARK_AUTOMATION_UPDATE_URL"); url != nullptr) {
    // The roots are a view into the static string, which lives as long as the process and so
    // outlasts any endpoint.
    return {url, kTimeLimit, automation_root()};
  }
#endif
  return {"https://" VELLUMARK_WEBSITE_HOST "/version.json", kTimeLimit, trust_roots::builtin()};
}

Result<Latest> parse(std::string_view json) {
  nlohmann::json value;
  try {
    // The whole input must be a single JSON value, so trailing text such as " x" is a parse error.
    value = nlohmann::json::parse(json);
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_text(error));
  }
  if (!value.is_object()) return fail("expected an object, got " + std::string(value.type_name()));
  // The lookup is case-sensitive, so "Version" counts as missing.
  auto version = value.find("version");
  if (version == value.end()) return fail("missing member \"version\"");
  if (!version->is_string()) {
    return fail("member \"version\" must be a string, got " + std::string(version->type_name()));
  }
  return Latest{version->get<std::string>()};
}

Result<Numbers> numbers(std::string_view version) {
  // Every failure gives the same message, with the input quoted and its special characters
  // escaped.
  auto refused = [&] { return fail(quoted(version) + " is not a version like 0.3.3"); };
  std::vector<std::uint64_t> parts;
  std::string_view rest = version;
  // Splits at each '.', the last part running to the end. "0.3.3" gives 0, 3, 3, while "1..0" and
  // "1.0." fail on an empty part.
  for (;;) {
    auto dot = rest.find('.');
    auto parsed = number(rest.substr(0, dot));
    if (!parsed) return refused();
    parts.push_back(*parsed);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() != 3) return refused();
  return Numbers{parts[0], parts[1], parts[2]};
}

Result<bool> is_newer(std::string_view current, std::string_view latest) {
  auto published = numbers(latest);
  // The published version is checked first, so when both texts are bad its error is the one
  // reported.
  RETURN_IF_FAILED(published);
  auto own = numbers(current);
  RETURN_IF_FAILED(own);
  // Major, then minor, then patch: "0.10.0" is newer than "0.9.9" because 10 > 9 in the minor
  // part.
  return *published > *own;
}

Result<std::string> latest(const http_client::Endpoint& document, std::stop_token stop) {
  http_client::Request request;
  request.stop = std::move(stop);
  auto response =
      http_client::exchange(document, request, http_client::BodyLimit{kLargestDocument});
  if (!response) {
    return fail("asking " + document.url + " for the latest version failed: " + response.error());
  }
  // The body is a Result of its own: the status and head can succeed while reading the body fails,
  // for example over the limit.
  if (!response->body)
    return fail("reading " + document.url + " failed: " + response->body.error());
  const auto& body = *response->body;
  auto parsed = parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!parsed) return fail(document.url + " is not the expected JSON: " + parsed.error());
  // Checked here so that latest only returns text that numbers accepts. The original text is kept,
  // so "+0.3.05" comes back as it was written.
  RETURN_IF_FAILED(numbers(parsed->version));
  return std::move(parsed->version);
}

Result<std::optional<std::string>> newer_than(std::string_view own,
                                              const http_client::Endpoint& document,
                                              std::stop_token stop) {
  auto published = latest(document, std::move(stop));
  RETURN_IF_FAILED(published);
  auto newer = is_newer(own, *published);
  RETURN_IF_FAILED(newer);
  // An empty optional covers both an equal and an older published version.
  if (!*newer) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*published));
}

}  // namespace update
