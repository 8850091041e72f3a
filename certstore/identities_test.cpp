/*
 * Checks that without_duplicates keeps the first identity per leaf: leaves a, b, a, b give two,
 * each with its own chain; an empty list stays empty.
 */
#include "certstore/identities.h"

#include <gtest/gtest.h>

namespace certstore {
namespace {

TEST(Identities, KeepsTheFirstOfEachCertificateWithItsChain) {
  const Bytes a{1}, b{2}, issuer{9}, other_issuer{8};
  auto kept = without_duplicates({{{a, issuer}}, {{b}}, {{a, other_issuer}}, {{b, issuer}}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].chain, (std::vector<Bytes>{a, issuer}));
  EXPECT_EQ(kept[1].chain, (std::vector<Bytes>{b}));
  EXPECT_TRUE(without_duplicates({}).empty());
}

}  // namespace
}  // namespace certstore
