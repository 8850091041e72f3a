/*
 * Copies the DER of every certificate in the current user's Root and CA system stores. Any
 * certificate byte-identical to one in Disallowed is left out of both lists.
 */
#include "certstore/cryptoapi/authorities.h"

#include <set>

#include "certstore/cryptoapi/handles.h"

namespace certstore::cryptoapi {
namespace {

Result<std::vector<Bytes>> certificates_of(const wchar_t* name, const char* label) {
  auto store = Store::open_system(name, label);
  if (!store) return fail(store.error());
  std::vector<Bytes> found;
  Certificates certificates(*store);
  while (PCCERT_CONTEXT certificate = certificates.next()) {
    found.emplace_back(certificate->pbCertEncoded,
                       certificate->pbCertEncoded + certificate->cbCertEncoded);
  }
  // Releasing the walk and then the store here turns a release failure into the result, instead of
  // letting a destructor stop the process.
  return after(Result<std::vector<Bytes>>(std::move(found)),
               {certificates.release(), store->release()});
}

}  // namespace

Result<Authorities> authorities() {
  auto roots = certificates_of(L"ROOT", "Root");
  if (!roots) return fail(roots.error());
  auto issuers = certificates_of(L"CA", "CA");
  if (!issuers) return fail(issuers.error());
  auto disallowed = certificates_of(L"Disallowed", "Disallowed");
  if (!disallowed) return fail(disallowed.error());

  // Matching is on the whole DER encoding.
  const std::set<Bytes> refused(disallowed->begin(), disallowed->end());
  Authorities found;
  for (auto& root : *roots) {
    if (!refused.contains(root)) found.anchors.push_back(std::move(root));
  }
  for (auto& issuer : *issuers) {
    if (!refused.contains(issuer)) found.certificates.push_back(std::move(issuer));
  }
  return found;
}

}  // namespace certstore::cryptoapi
