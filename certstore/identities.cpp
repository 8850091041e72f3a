/*
 * Passes the platform store's lists of identities and authorities through de-duplication that
 * keeps the first of byte-identical certificates. Signing first checks the signed attributes
 * against the certificate, then hands their digest to the store. Any failure from the store or the
 * check is returned unchanged.
 */
#include "certstore/identities.h"

#include <set>

#include "certstore/cms.h"
#include "certstore/der.h"

namespace certstore {

Result<std::vector<Identity>> identities(Store& store) {
  auto listed = store.identities();
  RETURN_IF_FAILED(listed);
  return without_duplicates(std::move(*listed));
}

Result<Bytes> sign_signed_attributes(Store& store, const Bytes& certificate,
                                     const Bytes& signed_attributes) {
  auto digest = cms::signed_attributes_digest(certificate, signed_attributes);
  RETURN_IF_FAILED(digest);
  return store.sign_sha256_digest(certificate, *digest);
}

Result<Authorities> trust_store(Store& store) {
  auto listed = store.authorities();
  RETURN_IF_FAILED(listed);
  return listed_once(std::move(*listed));
}

Authorities listed_once(Authorities authorities) {
  std::set<Bytes, der::OctetOrder> seen;
  Authorities kept;
  // One set serves both loops, so a certificate already kept as an anchor is dropped from the
  // further certificates.
  for (auto& anchor : authorities.anchors) {
    if (seen.insert(anchor).second) kept.anchors.push_back(std::move(anchor));
  }
  for (auto& certificate : authorities.certificates) {
    if (seen.insert(certificate).second) kept.certificates.push_back(std::move(certificate));
  }
  return kept;
}

std::vector<Identity> without_duplicates(std::vector<Identity> identities) {
  std::set<Bytes, der::OctetOrder> seen;
  std::vector<Identity> kept;
  for (auto& identity : identities) {
    // Keyed on chain.front(), so every chain must be non-empty; a later identity with the same
    // leaf is dropped even if its chain differs.
    if (seen.insert(identity.chain.front()).second) kept.push_back(std::move(identity));
  }
  return kept;
}

}  // namespace certstore
