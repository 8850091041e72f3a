#include "certstore/cryptoapi/signer.h"

#include <gtest/gtest.h>

namespace certstore::cryptoapi {
namespace {}  // namespace
}  // namespace certstore::cryptoapi
