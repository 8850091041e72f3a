#pragma once

// The current user's signing identities as the Windows certificate store holds them: every
// certificate of the personal store ("MY") with a key provider property, each with the chain that
// the chain engine builds for it. The chain's trust is not judged here: partial, untrusted,
// expired and revoked chains are listed as built.
//
// Failure texts (each ends the whole listing), {system} being the system error text:
//   "opening the Windows certificate store failed: {system}"
//   "reading the certificate's key provider info failed: {system}"
//   "building the certificate chain failed: {system}"
//   "closing the Windows certificate store: {system}", "freeing a certificate context: {system}"
//       (a release failed: a broken invariant)

#include <vector>

#include "certstore/identity.h"
#include "common/result.h"

namespace certstore::cryptoapi {

// In the store's order, byte-identical certificates included.
Result<std::vector<Identity>> identities();

}  // namespace certstore::cryptoapi
