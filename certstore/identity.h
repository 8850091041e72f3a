#pragma once

#include <cstdint>
#include <vector>

namespace certstore {

using Bytes = std::vector<std::uint8_t>;

// One signing identity: the DER certificates of its chain, its own certificate first, each
// following one the issuer of the one before, up to the root or as far as the issuers were found.
// It carries no key handle: signing finds the certificate and its key again from element 0.
struct Identity {
  std::vector<Bytes> chain;
};

}  // namespace certstore
