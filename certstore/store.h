#pragma once

// The platform's certificate store, opened once for the process. On Linux, NSS.
#include "certstore/nss/store.h"

namespace certstore {

using Store = nss::Store;

}  // namespace certstore
