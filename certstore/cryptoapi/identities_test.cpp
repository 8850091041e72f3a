/*
 * Tests the listing against user stores that the UserStores fixture prepares. The tests check that
 * only certificates with a key provider property are listed, that each carries the chain the
 * engine builds, and that the store's order is kept. They also check that the command serializes
 * each chain as arrays of byte values. The last test shows that this listing repeats a certificate
 * the store shows twice, while certstore::identities reduces it to one.
 */
#include "certstore/cryptoapi/identities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "certstore/cryptoapi/testing/user_stores.h"
#include "certstore/identities.h"
#include "certstore/store.h"
#include "host/certificate_commands.h"
#include "host/testing/fake_app.h"

namespace certstore::cryptoapi {
namespace {

using testing::pki;

// The fixture inherits the store setup and helpers (add, add_with_key, import_key,
// personal_certificates) from UserStores.
class CryptoApiIdentities : public testing::UserStores {
 protected:
  // The command's answer, as the page receives it.
  shell::Json command_answer() {
    // The command needs a certstore::Store among the app's managed state, so a fresh one is handed
    // to the fake app.
    testing_support::FakeApp app;
    app.manage(std::make_shared<certstore::Store>());
    auto answer =
        certificate_commands::identities(app, {"identities", shell::Json::object(), {}, {}});
    EXPECT_TRUE(answer.ok()) << answer.error();
    // A failed command yields a null Json, so the caller's comparison fails instead of
    // dereferencing an error.
    if (!answer) return nullptr;
    return std::get<shell::Json>(*answer);
  }

  // The chain listed for `certificate`, or nothing.
  static std::vector<Bytes> chain_of(const std::vector<Identity>& listed,
                                     const Bytes& certificate) {
    // Matches on the chain's first element, the certificate itself. If the listing holds
    // duplicates, the first one found is returned.
    auto it = std::find_if(listed.begin(), listed.end(),
                           [&](const Identity& each) { return each.chain.front() == certificate; });
    return it == listed.end() ? std::vector<Bytes>{} : it->chain;
  }
};

TEST_F(CryptoApiIdentities, AnEmptyPersonalStoreAnswersAnEmptyArray) {
  auto listed = identities();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed->empty());
  // An empty listing must also serialize as an empty JSON array, not as null.
  EXPECT_EQ(command_answer().dump(), "[]");
}

TEST_F(CryptoApiIdentities, ListsTheCertificatesWithAKeyEachWithTheChainTheEngineBuilds) {
  add_test_issuers();
  import_key("signer", L"vellumark-signer");
  add_with_key(pki("signer"), L"vellumark-signer");
  // Added without a key provider property, so it must be left out of the listing.
  add(L"MY", pki("tsa"));  // no key provider property: not an identity
  // The property counts, not the container: signing finds out later that it is gone.
  add_with_key(pki("document-signing"), L"vellumark-gone");
  // Its issuer is in no store: the engine gets no further than the certificate itself.
  add_with_key(pki("issuer-no-cn"), L"vellumark-gone");
  // Expired, but its chain is still built up to the root, because trust is not judged.
  add_with_key(pki("expired"), L"vellumark-gone");
  // Self-signed: the chain ends with it.
  add_with_key(pki("root"), L"vellumark-gone");

  auto listed = identities();
  ASSERT_TRUE(listed.ok()) << listed.error();

  const std::vector<Bytes> to_root{pki("intermediate"), pki("root")};
  struct Case {
    const char* certificate;
    std::vector<Bytes> issuers;
  };
  // There are five identities. issuer-no-cn and root each expect a chain of just themselves, since
  // no issuer follows them.
  const Case cases[] = {
      {"signer", to_root},  {"document-signing", to_root},
      {"expired", to_root}, {"issuer-no-cn", {}},
      {"root", {}},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> expected{pki(c.certificate)};
    expected.insert(expected.end(), c.issuers.begin(), c.issuers.end());
    EXPECT_EQ(chain_of(*listed, pki(c.certificate)), expected) << c.certificate;
  }
  // The count of 5 also proves that tsa was left out and that nothing was listed twice.
  EXPECT_EQ(listed->size(), std::size(cases));

  // In the store's own order.
  std::vector<Bytes> order;
  // Keeping the store's own order while dropping tsa gives exactly the order the listing must
  // follow.
  for (const auto& certificate : personal_certificates()) {
    if (certificate != pki("tsa")) order.push_back(certificate);
  }
  std::vector<Bytes> listed_order;
  for (const auto& identity : *listed) listed_order.push_back(identity.chain.front());
  EXPECT_EQ(listed_order, order);
}

TEST_F(CryptoApiIdentities, TheCommandAnswersEachChainAsArraysOfByteValues) {
  add_test_issuers();
  add_with_key(pki("signer"), L"vellumark-gone");
  add(L"MY", pki("tsa"));

  shell::Json expected = shell::Json::array();
  // A nested initializer list of three Bytes becomes one chain: an array of three byte arrays.
  expected.push_back({pki("signer"), pki("intermediate"), pki("root")});
  shell::Json answer = command_answer();
  EXPECT_EQ(answer, expected);
  // This guards the indexing below, so that a wrong shape fails here instead of reading out of
  // range.
  ASSERT_TRUE(answer.is_array() && answer.size() == 1 && answer[0].size() == 3);
  EXPECT_TRUE(answer[0][0].is_array());
  // Each byte must serialize as an unsigned number, not as a string or a base64 text.
  EXPECT_TRUE(answer[0][0][0].is_number_unsigned());
}

TEST_F(CryptoApiIdentities, ACertificateListedTwiceIsOneIdentity) {
  add_test_issuers();
  add_with_key(pki("signer"), L"vellumark-gone");
  add_with_key(pki("expired"), L"vellumark-gone");
  // The same certificate in the machine store makes the personal store show it twice, as the next
  // assertion requires.
  add_to_machine_with_key(pki("signer"), L"vellumark-gone");

  auto all = identities();
  ASSERT_TRUE(all.ok()) << all.error();
  auto signer_count = std::count_if(all->begin(), all->end(), [](const Identity& each) {
    return each.chain.front() == pki("signer");
  });
  // If the store stopped showing the duplicate, the test below would no longer exercise the
  // reduction, so this assertion stops the test instead.
  ASSERT_EQ(signer_count, 2) << "the store no longer shows the certificate twice";

  certstore::Store store;
  // certstore::identities keeps one of the byte-identical certificates, giving 2 identities where
  // the listing above had 3.
  auto listed = certstore::identities(store);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  for (const char* name : {"signer", "expired"}) {
    EXPECT_EQ(chain_of(*listed, pki(name)),
              (std::vector<Bytes>{pki(name), pki("intermediate"), pki("root")}))
        << name;
  }
}

}  // namespace
}  // namespace certstore::cryptoapi
