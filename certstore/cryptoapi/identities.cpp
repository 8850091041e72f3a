/*
 * Lists the current user's signing identities by opening the personal store and walking its
 * certificates with a Certificates cursor. It keeps only the certificates whose key provider
 * property reads as present, and gives each one the first simple chain that the chain engine
 * builds for it. A failure to read a property or to build a chain stops the walk, and the whole
 * listing fails. identities() passes the listing, together with the cursor's and the store's
 * releases, to after(), which yields the final result.
 */
#include "certstore/cryptoapi/identities.h"

#include "certstore/cryptoapi/handles.h"
#include "certstore/cryptoapi/key_provider_info.h"

namespace certstore::cryptoapi {
namespace {

// The complete structure, with the fields after RequestedUsage, so that the chain engine reads
// them (all zero: its defaults) rather than guess at a shorter form.
static_assert(sizeof(CERT_CHAIN_PARA) == 96, "CERT_CHAIN_PARA without its extra fields");

// Copies the DER bytes out of the context, so the copy stays valid after the chain that holds the
// element contexts is freed.
Bytes encoded(const CERT_CONTEXT& certificate) {
  return Bytes(certificate.pbCertEncoded, certificate.pbCertEncoded + certificate.cbCertEncoded);
}

Result<Identity> with_chain(PCCERT_CONTEXT certificate) {
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Passes a null engine and a null time, so the default engine and the current time are used.
  // There is no additional store and the flags are zero. The chain's trust status is never read,
  // so untrusted or expired chains pass as built.
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, nullptr, &parameters, 0, nullptr,
                               &chain)) {
    return fail("building the certificate chain failed: " + last_error_text());
  }
  Identity identity;
  // Only the first simple chain is kept. Its elements run from the certificate itself towards the
  // root; for example, the tests expect signer, intermediate, root.
  if (chain->cChain > 0) {
    const CERT_SIMPLE_CHAIN& first = *chain->rgpChain[0];
    for (DWORD i = 0; i < first.cElement; ++i) {
      identity.chain.push_back(encoded(*first.rgpElement[i]->pCertContext));
    }
  }
  // The chain is freed only after every element has been copied, because the element contexts
  // belong to it.
  CertFreeCertificateChain(chain);
  // An engine that built nothing still leaves the certificate itself.
  if (identity.chain.empty()) identity.chain.push_back(encoded(*certificate));
  return identity;
}

Result<std::vector<Identity>> listed(Certificates& certificates) {
  std::vector<Identity> found;
  // next() yields null once the store has no more certificates, which ends the loop.
  while (PCCERT_CONTEXT certificate = certificates.next()) {
    auto provider = key_provider_info(certificate);
    if (!provider) return fail(provider.error());
    // A certificate without the property is not an identity. It is skipped rather than treated as
    // a failure.
    if (!provider->has_value()) continue;
    auto identity = with_chain(certificate);
    if (!identity) return fail(identity.error());
    found.push_back(std::move(*identity));
  }
  return found;
}

}  // namespace

Result<std::vector<Identity>> identities() {
  auto store = Store::open();
  if (!store) return fail(store.error());
  Certificates certificates(*store);
  auto found = listed(certificates);
  return after(std::move(found), {certificates.release(), store->release()});
}

}  // namespace certstore::cryptoapi
