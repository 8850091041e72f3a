#pragma once

#include <vector>

#include "certstore/identity.h"

namespace certstore {

// The certificates a signature's chain may be built from and end at, for the page, which builds
// and judges chains itself. Only DER: whether a certificate really issued another is the page's
// to check.
struct Authorities {
  // Certificates the user or the system trusts to issue others: a chain that ends at one of them
  // is trusted.
  std::vector<Bytes> anchors;
  // Further issuing certificates the store holds, trusted or not, to fill gaps in chains.
  std::vector<Bytes> certificates;
};

}  // namespace certstore
