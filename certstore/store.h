#pragma once

// The platform's certificate store, opened once for the process: NSS on Linux, the current user's
// CryptoAPI store on Windows.
#ifdef _WIN32
#include "certstore/cryptoapi/current_user.h"
#else
#include "certstore/nss/store.h"
#endif

namespace certstore {

#ifdef _WIN32
using Store = cryptoapi::CurrentUser;
#else
using Store = nss::Store;
#endif

}  // namespace certstore
