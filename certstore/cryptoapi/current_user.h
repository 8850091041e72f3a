#pragma once

// The certificate store on Windows: the current user's personal store, which every listing and
// every signing opens and closes again; nothing is held between calls, so calls may overlap.

#include <vector>

#include "certstore/authorities.h"
#include "certstore/cms.h"
#include "certstore/cryptoapi/authorities.h"
#include "certstore/cryptoapi/identities.h"
#include "certstore/cryptoapi/signer.h"
#include "certstore/identity.h"
#include "common/result.h"

namespace certstore::cryptoapi {

class CurrentUser {
 public:
  // In the store's order, duplicates included. Failure texts: certstore/cryptoapi/identities.h.
  Result<std::vector<Identity>> identities() { return cryptoapi::identities(); }

  // Failure texts: certstore/cryptoapi/authorities.h.
  Result<Authorities> authorities() { return cryptoapi::authorities(); }

  // Failure texts: certstore/cryptoapi/signer.h.
  Result<Bytes> sign_sha256_digest(const Bytes& certificate, const cms::Digest& digest) {
    return cryptoapi::sign_sha256_digest(certificate, digest);
  }
};

}  // namespace certstore::cryptoapi
