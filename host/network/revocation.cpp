/*
 * Fetches one OCSP response or CRL under revocation's limits. fetch checks the query and makes its
 * address absolute. It then calls http_client::exchange in a loop and follows redirects itself, so
 * each new address is checked again and each connection passes address_gate. One deadline covers
 * every hop, and each hop gets whatever time remains. A final 2xx reply must declare a content
 * type that the kind's Source accepts, and its body is returned only if it was read within that
 * kind's size limit.
 */
#include "host/network/revocation.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/ascii.h"
#include "host/network/http_client.h"
#include "host/network/trust_roots.h"
#include "host/quoted.h"

namespace revocation {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// What tells one kind of source from the other in the exchange and in messages.
struct Source {
  std::string_view server;  // "the OCSP responder"
  std::string_view reply;   // "the OCSP responder's reply"
  // The body limit handed to exchange on every hop.
  std::size_t largest_body;
  std::vector<std::string_view> types;  // the content types accepted
  // The accepted types as one phrase for error messages.
  std::string_view types_text;
};

// The function-local statics are built once, on the first call, so the returned reference stays
// valid for the rest of the program.
const Source& source_of(Kind kind) {
  static const Source ocsp{"the OCSP responder",
                           "the OCSP responder's reply",
                           kLargestOcspResponse,
                           {"application/ocsp-response"},
                           "application/ocsp-response"};
  // Servers label CRLs in many ways; a generic binary type is common enough to be let through.
  static const Source crl{
      "the CRL server",
      "the CRL server's reply",
      kLargestCrl,
      {"application/pkix-crl", "application/x-pkcs7-crl", "application/x-x509-crl",
       "application/octet-stream"},
      "application/pkix-crl, application/x-pkcs7-crl, application/x-x509-crl or "
      "application/octet-stream"};
  // Any kind other than ocsp gets the CRL source.
  return kind == Kind::ocsp ? ocsp : crl;
}

// Checks only that the request is non-empty, starts with 0x30 and is at most kLargestOcspRequest
// bytes long.
Result<void> check_ocsp_request(const Bytes& request) {
  if (request.empty()) return fail("an OCSP request is a DER SEQUENCE, but it is empty");
  if (request[0] != 0x30) {
    char tag[8];
    // Formats the offending byte as two hex digits; for example, 0x31 gives "0x31".
    std::snprintf(tag, sizeof tag, "0x%02x", request[0]);
    return fail("an OCSP request is a DER SEQUENCE, but it starts with " + std::string(tag));
  }
  if (request.size() > kLargestOcspRequest) {
    return fail("an OCSP request takes at most " + std::to_string(kLargestOcspRequest) +
                " bytes, got " + std::to_string(request.size()));
  }
  return {};
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// The scheme that `text` starts with, or nothing for a relative reference.
std::optional<std::string_view> scheme_of(std::string_view text) {
  // Plain ASCII ranges, so the result does not depend on the locale.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !letter(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':') return text.substr(0, i);
    if (!letter(text[i]) && !digit(text[i]) && text[i] != '+' && text[i] != '-' && text[i] != '.') {
      return std::nullopt;
    }
  }
  // Text with no colon at all is a relative reference.
  return std::nullopt;
}

// `text` made absolute against `base` (when given), as long as it is an http or https address.
// The failure says what is wrong with it, to follow the address in a message.
Result<std::string> web_address(const std::string& text, const std::string* base) {
  // Relative text passes this first check and is judged again after it is resolved against base.
  if (auto scheme = scheme_of(text); scheme && !ascii::equal_ignoring_case(*scheme, "http") &&
                                     !ascii::equal_ignoring_case(*scheme, "https")) {
    return fail("is not an http or https address");
  }
  Url url(curl_url());
  if (!url) return fail("cannot be read: out of memory");
  // Setting the base first lets the next set resolve relative text against it.
  if (base != nullptr) curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0);
  if (auto code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    return fail("cannot be read: " + std::string(curl_url_strerror(code)));
  }
  char* absolute = nullptr;
  if (auto code = curl_url_get(url.get(), CURLUPART_URL, &absolute, 0); code != CURLUE_OK) {
    return fail("cannot be read: " + std::string(curl_url_strerror(code)));
  }
  // Copied before curl_free releases libcurl's string.
  std::string result = absolute;
  curl_free(absolute);
  // Checked again as libcurl resolved it, in case it read the text differently.
  auto scheme = scheme_of(result);
  // The resolved form is refused whether it has no scheme or a scheme other than http or https.
  if (!scheme || (!ascii::equal_ignoring_case(*scheme, "http") &&
                  !ascii::equal_ignoring_case(*scheme, "https"))) {
    return fail("is not an http or https address");
  }
  return result;
}

// 300, 304 and other 3xx codes are not followed; they later fail as statuses outside 2xx.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The declared content type as a message may show it: "(none)" without one.
std::string declared_type(const std::string* value) {
  if (value == nullptr) return "(none)";
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    // Control and non-ASCII bytes (tab excepted) are kept out of messages.
    if ((byte < 0x20 || byte > 0x7e) && c != '\t') return "(not text)";
  }
  return *value;
}

bool is_accepted_type(const Source& source, std::string_view declared) {
  // Parameters after ';' and surrounding blanks are dropped, so "Application/OCSP-Response;
  // charset=x" still matches. "(none)" and "(not text)" match no type.
  const auto media_type = ascii::trim_blanks(declared.substr(0, declared.find(';')));
  for (auto type : source.types) {
    if (ascii::equal_ignoring_case(media_type, type)) return true;
  }
  return false;
}

}  // namespace

Policy policy() {
  Policy policy;
  policy.trust_roots = trust_roots::builtin();
#ifdef VELLUMARK_AUTOMATION
  if (const char* loopback = std::getenv("VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK");
      loopback != nullptr && std::string_view(loopback) == "1") {
    policy.addresses.allow_loopback = true;
  }
#endif
  return policy;
}

Result<Bytes> fetch(const Query& query, const Policy& policy, std::stop_token stop) {
  const Source& source = source_of(query.kind);
  // Checked before any address work, so a malformed request never causes traffic.
  if (query.kind == Kind::ocsp) RETURN_IF_FAILED(check_ocsp_request(query.request));
  auto address = web_address(query.url, nullptr);
  if (!address)
    return fail("the revocation address " + ::quoted(query.url) + " " + address.error());

  // Messages name the address as the query gave it, not as it was resolved or redirected.
  const std::string asking = "asking " + std::string(source.server) + " " + query.url + " failed: ";
  const auto deadline = Clock::now() + policy.time_limit;
  // Copied so that the gate lambda of each hop holds its own rules.
  const address_gate::Rules rules = policy.addresses;
  http_client::Request request;
  if (query.kind == Kind::ocsp) {
    request.method = http_client::Request::Method::post;
    request.headers = {"Content-Type: application/ocsp-request"};
    // The span points into query.request, which must outlive this call.
    request.body = query.request;
  }
  request.stop = stop;
  std::string url = std::move(*address);

  for (int redirects = 0;; ++redirects) {
    // Rounded up so a remainder of under a millisecond still allows a try. For example, with a
    // 10000 ms limit and 9400 ms spent, this hop gets 600 ms.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining <= std::chrono::milliseconds::zero()) {
      return fail(asking + "the time limit of " + std::to_string(policy.time_limit.count()) +
                  " ms ran out after " + std::to_string(redirects) + " redirects");
    }
    http_client::Endpoint endpoint{
        url, remaining, policy.trust_roots,
        [rules](const sockaddr_storage& peer) { return address_gate::check(peer, rules); }};
    auto response =
        http_client::exchange(endpoint, request, http_client::BodyLimit{source.largest_body});
    if (!response) return fail(asking + response.error());

    if (is_redirect(response->status)) {
      const std::string* location = response->header("location");
      if (location == nullptr) {
        return fail(asking + "it redirected (http status: " + std::to_string(response->status) +
                    ") without naming where to");
      }
      // redirects counts the hops already followed; the fourth redirect reply (redirects == 3)
      // fails, so at most three are followed.
      if (redirects == kMostRedirects) {
        return fail(asking + "it redirected more than " + std::to_string(kMostRedirects) +
                    " times");
      }
      // A relative Location is resolved against the current URL, and the scheme check applies to
      // the result.
      auto next = web_address(*location, &url);
      if (!next)
        return fail(asking + "it redirected to " + ::quoted(*location) + ", which " + next.error());
      url = std::move(*next);
      // "See other" asks for the other resource itself, without the request.
      if (response->status == 303) {
        request.method = http_client::Request::Method::get;
        request.headers.clear();
        request.body = {};
      }
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      return fail(asking + "http status: " + std::to_string(response->status));
    }
    const std::string declared = declared_type(response->header("content-type"));
    // The type is checked before the body's read result, so a wrong type is reported even when
    // reading the body also failed.
    if (!is_accepted_type(source, declared)) {
      return fail(std::string(source.server) + " " + query.url + " replied with content type " +
                  ::quoted(declared) + ", not " + std::string(source.types_text));
    }
    // A body over the limit, a broken connection or the deadline while reading ends up here, not
    // in the exchange's own failure.
    if (!response->body) {
      return fail("reading " + std::string(source.reply) + " from " + query.url +
                  " failed: " + response->body.error());
    }
    return std::move(*response->body);
  }
}

}  // namespace revocation
