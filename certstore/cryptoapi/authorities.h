#pragma once

// The issuing certificates of the current user's Windows stores, for the page to build and judge
// chains with: the "Root" store's certificates (the user's and the machine's trusted roots) as
// anchors, the "CA" store's as further certificates; those in the "Disallowed" store in neither.
//
// Failure texts, {system} being the system error text:
//   "opening the Windows certificate store {name} failed: {system}"
//   "closing the Windows certificate store: {system}", "freeing a certificate context: {system}"
//       (a release failed: a broken invariant)

#include "certstore/authorities.h"
#include "common/result.h"

namespace certstore::cryptoapi {

// In each store's order, duplicates included.
Result<Authorities> authorities();

}  // namespace certstore::cryptoapi
