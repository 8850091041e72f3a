/*
 * Tests authorities on the stores set up by the UserStores fixture, both through
 * certstore::trust_store and through the host's trust_store command.
 */
#include "certstore/cryptoapi/authorities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "certstore/cryptoapi/testing/user_stores.h"
#include "certstore/identities.h"
#include "certstore/store.h"
#include "common/base64.h"
#include "host/certificate_commands.h"
#include "host/testing/fake_app.h"

namespace certstore::cryptoapi {
namespace {

using testing::pki;

bool holds(const std::vector<Bytes>& certificates, const Bytes& certificate) {
  return std::find(certificates.begin(), certificates.end(), certificate) != certificates.end();
}

class CryptoApiAuthorities : public testing::UserStores {};

TEST_F(CryptoApiAuthorities, RootsAreAnchorsAndTheCaStoreFillsChainsButNothingDisallowed) {
  add_test_issuers();  // the issuing CA in "CA", the root in "Root"
  // no-cn-ca is both a trusted root and disallowed, so it must appear nowhere.
  add(L"Root", pki("no-cn-ca"));
  add(L"Disallowed", pki("no-cn-ca"));
  add(L"CA", pki("root"));  // also a root: listed once, as an anchor

  certstore::Store store;
  auto found = certstore::trust_store(store);
  ASSERT_TRUE(found.ok()) << found.error();

  EXPECT_TRUE(holds(found->anchors, pki("root")));
  EXPECT_FALSE(holds(found->anchors, pki("intermediate")));
  EXPECT_FALSE(holds(found->anchors, pki("no-cn-ca")));
  // Exact equality: the test root added to CA is not among the further certificates.
  EXPECT_EQ(found->certificates, (std::vector<Bytes>{pki("intermediate")}));
}

// The command answers with base64 DER in JSON arrays named certificates and anchors.
TEST_F(CryptoApiAuthorities, TheCommandAnswersBase64Der) {
  add_test_issuers();
  testing_support::FakeApp app;
  app.manage(std::make_shared<certstore::Store>());
  auto answer =
      certificate_commands::trust_store(app, {"trust_store", shell::Json::object(), {}, {}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& json = std::get<shell::Json>(*answer);
  EXPECT_EQ(json["certificates"], shell::Json::array({base64::encode(pki("intermediate"))}));
  const auto& anchors = json["anchors"];
  // The Root store may hold other roots too, so only the presence of the test root is checked.
  EXPECT_NE(std::find(anchors.begin(), anchors.end(), base64::encode(pki("root"))), anchors.end());
}

}  // namespace
}  // namespace certstore::cryptoapi
