#include "certstore/pem.h"

#include <string>

#include "common/base64.h"

namespace certstore {

Result<std::vector<Bytes>> pem_certificates(std::string_view text) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<Bytes> certificates;
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at)) {
    const std::string number = std::to_string(certificates.size() + 1);
    const std::size_t body = at + kBegin.size();
    const std::size_t end = text.find(kEnd, body);
    if (end == std::string_view::npos) {
      return fail("the certificate block " + number + " is not closed");
    }
    std::string digits;
    for (char c : text.substr(body, end - body)) {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') digits += c;
    }
    auto der = base64::decode(digits);
    if (!der || der->empty()) return fail("the certificate block " + number + " is not base64");
    certificates.push_back(std::move(*der));
    at = end + kEnd.size();
  }
  return certificates;
}

}  // namespace certstore
