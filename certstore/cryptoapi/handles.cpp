/*
 * Opens system stores into owning Store handles and takes extra certificate references. A failed
 * release as an owner goes ends the process.
 */
#include "certstore/cryptoapi/handles.h"

#include <cstdio>
#include <cstdlib>

namespace certstore::cryptoapi {

// Writes the message to stderr with a fixed prefix, then aborts.
void stop_on_broken_invariant(const std::string& message) {
  std::fprintf(stderr, "vellumark: %s\n", message.c_str());
  std::abort();
}

Result<Store> Store::open() {
  // "MY" is the personal store, and a zero provider lets CryptoAPI choose its default.
  HCERTSTORE handle = CertOpenSystemStoreW(0, L"MY");
  if (handle == nullptr) {
    return fail("opening the Windows certificate store failed: " + last_error_text());
  }
  return Store(handle);
}

Result<Store> Store::open_system(const wchar_t* name, const char* label) {
  HCERTSTORE handle = CertOpenSystemStoreW(0, name);
  if (handle == nullptr) {
    return fail("opening the Windows certificate store " + std::string(label) +
                " failed: " + last_error_text());
  }
  return Store(handle);
}

Certificate Certificate::duplicate(PCCERT_CONTEXT context) {
  return Certificate(CertDuplicateCertificateContext(context));
}

}  // namespace certstore::cryptoapi
