#pragma once

// The certificate store's entry points for the host's commands `identities` and
// `sign_signed_attributes`. Their failure texts are those of the signed-attributes check
// (certstore/cms.h) and of the platform's store (certstore/nss/store.h on Linux,
// certstore/cryptoapi/current_user.h on Windows).

#include <vector>

#include "certstore/identity.h"
#include "certstore/store.h"
#include "common/result.h"

namespace certstore {

// The user's signing identities, each listed once: of several with byte-identical certificates,
// the first in the store's order stays, with its chain.
Result<std::vector<Identity>> identities(Store& store);

// Checks the DER signed attributes against the DER certificate, then signs their SHA-256 digest
// with the certificate's private key: RSASSA-PKCS1-v1_5, big-endian.
Result<Bytes> sign_signed_attributes(Store& store, const Bytes& certificate,
                                     const Bytes& signed_attributes);

// The de-duplication of `identities`, by the DER of each chain's first certificate.
std::vector<Identity> without_duplicates(std::vector<Identity> identities);

}  // namespace certstore
