/*
 * Reads a certificate's key provider property with two calls: the first learns its size and the
 * second fills a buffer. It copies the container name, key spec and machine flag out of that
 * buffer into a KeyProviderInfo that owns its data. Any failure of the size query counts as an
 * absent property; only a failure of the second read is an error.
 */
#include "certstore/cryptoapi/key_provider_info.h"

#include <vector>

#include "certstore/cryptoapi/system_error.h"

namespace certstore::cryptoapi {

Result<std::optional<KeyProviderInfo>> key_provider_info(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  // A null buffer makes the call only report the size. A false result here, whatever its cause, is
  // taken as no property.
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return std::optional<KeyProviderInfo>();
  }
  // The structure holds pointers into the same buffer: give it their alignment.
  std::vector<std::uint64_t> buffer((size + 7) / 8, 0);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                         &size)) {
    return fail("reading the certificate's key provider info failed: " + last_error_text());
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  KeyProviderInfo read;
  if (info->pwszContainerName != nullptr) read.container = info->pwszContainerName;
  // The NUL is kept inside the string, as the field's comment requires. A null container name
  // leaves a string holding only that NUL.
  read.container.push_back(L'\0');
  read.key_spec = info->dwKeySpec;
  // The machine flag decides which containers the key is later reopened from.
  read.machine_keyset = (info->dwFlags & CRYPT_MACHINE_KEYSET) != 0;
  return std::optional<KeyProviderInfo>(std::move(read));
}

}  // namespace certstore::cryptoapi
