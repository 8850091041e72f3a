#pragma once

// The certificate store's entry points for the host's commands `identities`,
// `sign_signed_attributes` and `trust_store`. Their failure texts are those of the
// signed-attributes check (certstore/cms.h) and of the platform's store (certstore/nss/store.h on
// Linux, certstore/cryptoapi/current_user.h on Windows).

#include <vector>

#include "certstore/authorities.h"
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

// The certificates that chains may be built from, each listed once: an anchor is not listed again
// among the further certificates.
Result<Authorities> trust_store(Store& store);

// The de-duplication of `identities`, by the DER of each chain's first certificate.
std::vector<Identity> without_duplicates(std::vector<Identity> identities);
// The de-duplication of `trust_store`, by DER; the first of several copies stays.
Authorities listed_once(Authorities authorities);

}  // namespace certstore
