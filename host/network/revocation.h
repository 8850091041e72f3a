#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/network/address_gate.h"

// Fetches revocation data for the page, which checks it: one OCSP response (the page's DER
// request POSTed as application/ocsp-request) or one CRL (GET). The addresses come from
// certificates inside documents written by strangers, so this is the gate: http and https alone,
// at most three redirects and each of them checked, one time limit for the whole exchange, a size
// limit on every body, the answer's declared type, and connections to public addresses only.
namespace revocation {

enum class Kind { ocsp, crl };

struct Query {
  Kind kind = Kind::ocsp;
  std::string url;
  std::vector<std::uint8_t> request;  // the DER OCSP request; unused for a CRL
};

struct Policy {
  std::chrono::milliseconds time_limit{10000};
  address_gate::Rules addresses;
  std::string_view trust_roots;  // PEM roots for https servers
};

inline constexpr std::size_t kLargestOcspRequest = 64 * 1024;
inline constexpr std::size_t kLargestOcspResponse = 1024 * 1024;
// National authorities publish CRLs of several megabytes.
inline constexpr std::size_t kLargestCrl = 32 * 1024 * 1024;
inline constexpr int kMostRedirects = 3;

// This build's policy: 10 seconds, public addresses only, the built-in roots for https. Programs
// built for automation also reach loopback addresses when VELLUMARK_AUTOMATION_REVOCATION_LOOPBACK
// is "1", so that end-to-end tests can use local responders.
Policy policy();

// The response body exactly as the server sent it, or one failure text.
Result<std::vector<std::uint8_t>> fetch(const Query& query, const Policy& policy,
                                        std::stop_token stop = {});

}  // namespace revocation
