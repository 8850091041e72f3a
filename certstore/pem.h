#pragma once

#include <string_view>
#include <vector>

#include "certstore/identity.h"
#include "common/result.h"

namespace certstore {

// The DER of every "CERTIFICATE" block of a PEM text, in order; other blocks and text between
// them are passed over. Fails with "the certificate block N is not base64" (N counted from 1) or
// "the certificate block N is not closed".
Result<std::vector<Bytes>> pem_certificates(std::string_view text);

}  // namespace certstore
