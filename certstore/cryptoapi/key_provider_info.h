#pragma once

// What the store reads of a certificate's key provider property (CERT_KEY_PROV_INFO_PROP_ID): the
// property's presence says that Windows associates a private key with the certificate, and its
// fields say where a legacy provider keeps that key.

#include <windows.h>
// windows.h first: the CryptoAPI headers build on its types.
#include <wincrypt.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace certstore::cryptoapi {

struct KeyProviderInfo {
  std::wstring container;       // the key container's name, its terminating NUL included
  std::uint32_t key_spec = 0;   // AT_KEYEXCHANGE or AT_SIGNATURE for a legacy provider's key
  bool machine_keyset = false;  // the container is the machine's, not the user's
};

// Nothing when the certificate has no provider property. Failure, when the property is there but
// cannot be read: "reading the certificate's key provider info failed: " + the system error.
Result<std::optional<KeyProviderInfo>> key_provider_info(PCCERT_CONTEXT certificate);

}  // namespace certstore::cryptoapi
