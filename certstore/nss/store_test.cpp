/*
 * Exercises the NSS-backed Store against a home that a fixture script builds once per process
 * (Chromium's database, Firefox profiles and a SoftHSM card), and against temporary homes and
 * bundles made per test. Each test makes its Store through the fixture's helpers, which keep it in
 * `store_` so that TearDown closes it and the test fails if closing does. PIN prompts are answered
 * by ScriptedPrompt, which also records every request for the tests to count. Signatures are
 * checked independently with OpenSSL against the certificate's own public key.
 */
#include "certstore/nss/store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "certstore/identities.h"
#include "certstore/testing/der_builder.h"
#include "certstore/testing/nss_home.h"
#include "common/base64.h"

namespace certstore::nss {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The proxy path comes from the build; passing an empty path instead keeps p11-kit out of a store.
const char* const kProxy = VELLUMARK_P11_KIT_PROXY;
// The token name that every prompt for the card must carry, and that the cancellation text quotes.
const std::string kCard = "Vellumark Test Card";

// mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer; on
// failure the result is an empty path, which BrokenHome asserts against.
fs::path temporary_folder(const char* purpose) {
  std::string pattern =
      (fs::temp_directory_path() / ("vellumark-" + std::string(purpose) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The home that the fixture script builds, made once per test process and only ever read.
const testing::NssHome& fixture() {
  // A function-local static is built on the first call and shared by all tests; SetUp asserts that
  // building it worked.
  static const testing::NssHome made;
  return made;
}

// `pki` reads the fixed test PKI, while `card` reads the certificates that the fixture script
// wrote into its own root.
Bytes pki(const std::string& name) { return read_file(TESTDATA_DIR "/pki/" + name + ".der"); }
Bytes card(const std::string& name) {
  return read_file((fixture().root() / (name + ".der")).string());
}

cms::Digest sha256(const Bytes& data) {
  cms::Digest digest;
  // SHA256 writes 32 bytes straight into the digest's buffer.
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

// Checks an RSASSA-PKCS1-v1_5 SHA-256 signature of a digest with OpenSSL and the certificate.
bool verifies(const Bytes& certificate, const cms::Digest& digest, const Bytes& signature) {
  // d2i_X509 advances the cursor it is given, so a copy of the data pointer is passed.
  const unsigned char* cursor = certificate.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(
      d2i_X509(nullptr, &cursor, static_cast<long>(certificate.size())), X509_free);
  if (!x509) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(x509.get()),
                                                          EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  // With PKCS #1 padding and SHA-256 set as the signature digest, OpenSSL expects the
  // DigestInfo-wrapped form, as the store promises; any failing step yields false.
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                         digest.size()) == 1;
}

// Answers PIN prompts from a script and remembers what it was asked.
class ScriptedPrompt : public Prompt {
 public:
  // Each entry answers one prompt in turn; a nullopt entry cancels that prompt.
  void answer(std::vector<std::optional<std::string>> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }
  // Takes its time over each answer, as a person would.
  void think(std::chrono::milliseconds time) { thinking_ = time; }

  // The request is recorded before answering, so cancelled prompts count too; once the script runs
  // out, every further prompt is cancelled. The sleep happens outside the lock.
  std::optional<Secret> ask(const PinRequest& request) override {
    std::this_thread::sleep_for(thinking_);
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return std::nullopt;
    auto next = answers_.front();
    answers_.erase(answers_.begin());
    if (!next) return std::nullopt;
    return Secret(*next);
  }

  // Returns a copy under the lock, so a test can read it while other threads may still be asking.
  std::vector<PinRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::chrono::milliseconds thinking_{0};
  std::vector<std::optional<std::string>> answers_;
  std::vector<PinRequest> requests_;
};

class NssStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture().made()); }

  // Closing must succeed: NSS refuses to shut down while a certificate, key or list is held.
  void TearDown() override {
    // Only the last store made is closed here; tests that make several close each one before
    // making the next.
    if (store_) {
      auto closed = store_->close();
      EXPECT_TRUE(closed.ok()) << closed.error();
    }
  }

  // Replaces any earlier store, and the returned reference lasts only until the next call; by
  // default the p11-kit proxy is loaded, so the card is offered by p11-kit as well.
  Store& store(const fs::path& home, const fs::path& proxy = kProxy) {
    store_ = std::make_unique<Store>(Settings{home, proxy, &prompt});
    return *store_;
  }
  Store& store() { return store(fixture().home()); }

  // A failure is recorded but returns empty bytes, so the following `verifies` fails instead of
  // the test dereferencing an error.
  Bytes signature_of(Store& store, const Bytes& certificate, const cms::Digest& digest) {
    auto signature = store.sign_sha256_digest(certificate, digest);
    EXPECT_TRUE(signature.ok()) << signature.error();
    return signature.ok() ? *signature : Bytes{};
  }

  ScriptedPrompt prompt;
  std::unique_ptr<Store> store_;
};

TEST_F(NssStore, ListsEachIdentityWithAKeyOnceWithItsChainWithoutAskingForAPin) {
  const Bytes intermediate = pki("intermediate"), root = pki("root");
  // Within one database or token, identities follow the order of their DER bytes.
  auto by_der = [](std::vector<std::vector<Bytes>> chains) {
    std::sort(chains.begin(), chains.end(),
              [](const auto& a, const auto& b) { return a[0] < b[0]; });
    return chains;
  };
  // The groups are appended in source order: Chromium, then the Firefox profiles, then the card.
  // issuer-no-cn's chain holds only itself.
  std::vector<std::vector<Bytes>> expected = {{pki("signer"), intermediate, root}};  // Chromium
  for (auto group :
       {by_der({{pki("document-signing"), intermediate, root}, {pki("issuer-no-cn")}}),
        by_der({{pki("expired"), intermediate, root}}),          // Firefox, primary password
        by_der({{pki("non-repudiation"), intermediate, root}}),  // Firefox from snap
        // The card, registered by a profile and offered by p11-kit too. Its locked
        // token hides private keys: the certificate whose key is gone is listed
        // on the strength of its public key until someone logs in.
        by_der({{card("card"), intermediate, root}, {card("lost-key"), intermediate, root}})}) {
    expected.insert(expected.end(), group.begin(), group.end());
  }

  auto listed = identities(store());
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::vector<Bytes>> chains;
  for (const auto& identity : *listed) chains.push_back(identity.chain);
  EXPECT_EQ(chains, expected);
  // Listing must never have prompted.
  EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(NssStore, SignsTheEnginesAttributesWithTheChromiumDatabasesKey) {
  const Bytes signer = read_file(TESTDATA_DIR "/golden/signer.der");
  const Bytes attributes = read_file(TESTDATA_DIR "/golden/signed-attributes.der");
  auto signature = sign_signed_attributes(store(), signer, attributes);
  ASSERT_TRUE(signature.ok()) << signature.error();
  // A PKCS #1 v1.5 signature is as long as the key's modulus, so 256 bytes means a 2048-bit key.
  EXPECT_EQ(signature->size(), 256u);
  EXPECT_TRUE(verifies(signer, sha256(attributes), *signature));

  // The check runs before the store is asked.
  auto refused = sign_signed_attributes(*store_, pki("document-signing"), attributes);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("the signingCertificateV2 attribute names certificate "));
}

TEST_F(NssStore, SignsWithKeysFromFirefoxProfiles) {
  const auto digest = sha256(Bytes{'p', 'r', 'o', 'f', 'i', 'l', 'e'});
  for (const char* name : {"document-signing", "non-repudiation"}) {
    auto signature = signature_of(store(), pki(name), digest);
    EXPECT_TRUE(verifies(pki(name), digest, signature)) << name;
    // Closing at the end of each iteration lets the next `store()` open NSS afresh for the other
    // profile.
    EXPECT_TRUE(store_->close().ok());
  }
  EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(NssStore, AsksForThePrimaryPasswordOfAFirefoxProfile) {
  prompt.answer({"primary-secret"});
  const auto digest = sha256(Bytes{1, 2, 3});
  auto signature = signature_of(store(), pki("expired"), digest);
  EXPECT_TRUE(verifies(pki("expired"), digest, signature));
  auto requests = prompt.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The first prompt for a profile's primary password is not marked as a retry.
  EXPECT_EQ(requests[0].token, "Firefox primary");
  EXPECT_FALSE(requests[0].retry);
}

TEST_F(NssStore, SignsWithTheSmartCardAfterAWrongPin) {
  // "0000" is the wrong PIN and "1234" the right one, so the store must prompt twice.
  prompt.answer({"0000", "1234"});
  const auto digest = sha256(Bytes{'c', 'a', 'r', 'd'});
  // The card only through the profile's registration: NSS caches each slot's login state for a
  // second, so p11-kit's second view of the same token would still look locked right after the
  // login below.
  auto signature = signature_of(store(fixture().home(), ""), card("card"), digest);
  EXPECT_TRUE(verifies(card("card"), digest, signature));
  auto requests = prompt.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].token, kCard);
  EXPECT_FALSE(requests[0].retry);
  EXPECT_EQ(requests[1].token, kCard);
  EXPECT_TRUE(requests[1].retry);
  EXPECT_FALSE(requests[1].final_try);  // SoftHSM counts no tries

  // Logged in now: the next signing asks nothing, and the private keys are visible, so the
  // certificate whose key is gone drops out of the list.
  EXPECT_TRUE(verifies(card("card"), digest, signature_of(*store_, card("card"), digest)));
  EXPECT_EQ(prompt.requests().size(), 2u);
  auto listed = identities(*store_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  for (const auto& identity : *listed) EXPECT_NE(identity.chain[0], card("lost-key"));
  EXPECT_EQ(listed->size(), 6u);
}

TEST_F(NssStore, SigningsAtTheSameTimeAskForThePinOnce) {
  prompt.answer({"1234"});
  // Each answer takes 300 ms, so the other signings arrive while the first prompt is still open.
  // Only one answer is scripted, so a second prompt would be cancelled and its signature would
  // fail to verify.
  prompt.think(std::chrono::milliseconds(300));
  Store& card_store = store(fixture().home(), "");
  const auto digest = sha256(Bytes{'t', 'w', 'o'});
  // Sized up front, so each thread's reference to its own element stays valid while the threads
  // run.
  std::vector<Bytes> signatures(3);
  std::vector<std::thread> signings;
  for (auto& signature : signatures) {
    signings.emplace_back([&] { signature = signature_of(card_store, card("card"), digest); });
  }
  for (auto& signing : signings) signing.join();
  for (const auto& signature : signatures) EXPECT_TRUE(verifies(card("card"), digest, signature));
  EXPECT_EQ(prompt.requests().size(), 1u);
}

TEST_F(NssStore, ACancelledPinPromptEndsTheSigningWithItsOwnText) {
  // Trace: the first attempt is cancelled at once; the second is given "0000", is asked again and
  // is cancelled; the final signing gets "1234". That makes four requests.
  prompt.answer({std::nullopt, "0000", std::nullopt, "1234"});
  const auto digest = sha256(Bytes{'n', 'o'});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto cancelled = store().sign_sha256_digest(card("card"), digest);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "the PIN prompt for Vellumark Test Card was cancelled");
  }
  // A cancelled prompt leaves nothing behind: the next signing asks again and succeeds.
  EXPECT_TRUE(verifies(card("card"), digest, signature_of(*store_, card("card"), digest)));
  EXPECT_EQ(prompt.requests().size(), 4u);
}

TEST_F(NssStore, SignsOnlyWithCertificatesThatAreThereByteForByte) {
  const auto digest = sha256(Bytes{'x'});
  Bytes altered = pki("signer");
  // Flipping the last byte alters only the signature value, so finding the certificate must
  // compare its whole DER, not its subject, issuer and serial.
  altered[altered.size() - 1] ^= 1;  // same subject, issuer and serial; another signature value
  // An unknown certificate, an altered one and empty bytes all fail with the same text.
  for (const auto& absent : {pki("tsa"), pki("ec-key"), pki("root"), altered, Bytes{}}) {
    auto refused = store().sign_sha256_digest(absent, digest);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the certificate is no longer in the NSS databases or tokens");
  }

  prompt.answer({"1234"});
  // The locked card lists lost-key, but after logging in its private key is not there, so opening
  // the key fails.
  auto lost = store_->sign_sha256_digest(card("lost-key"), digest);
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(lost.error().starts_with("opening the certificate's private key failed: "))
      << lost.error();
}

TEST_F(NssStore, OverlappingListingsAndASigningDuringThemAllSucceed) {
  const auto digest = sha256(Bytes{'t'});
  auto expected = identities(store());
  ASSERT_TRUE(expected.ok()) << expected.error();
  // Atomic, because all three threads may count failures at once.
  std::atomic<int> failures = 0;
  auto list = [&] {
    for (int i = 0; i < 20; ++i) {
      auto listed = identities(*store_);
      if (!listed.ok() || listed->size() != expected->size()) ++failures;
    }
  };
  auto sign = [&] {
    for (int i = 0; i < 20; ++i) {
      auto signature = store_->sign_sha256_digest(pki("signer"), digest);
      if (!signature.ok() || !verifies(pki("signer"), digest, *signature)) ++failures;
    }
  };
  // Two listings overlap each other while signings run alongside; each thread does 20 operations.
  std::thread a(list), b(list), c(sign);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(NssStore, FindsCardsThatP11KitOffersWithoutAnyDatabase) {
  // SoftHSM is configured system-wide for p11-kit; the test token comes from SOFTHSM2_CONF.
  const fs::path home = temporary_folder("empty-home");
  // A fresh empty home with the proxy loaded: only p11-kit's token can contribute, and it offers
  // two identities.
  auto listed = identities(store(home));
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  std::vector<Bytes> certificates = {(*listed)[0].chain[0], (*listed)[1].chain[0]};
  EXPECT_NE(std::find(certificates.begin(), certificates.end(), card("card")), certificates.end());
  // Without the CA in any database, each chain ends at the card's own certificate.
  for (const auto& identity : *listed) EXPECT_EQ(identity.chain.size(), 1u);

  prompt.answer({"1234"});
  const auto digest = sha256(Bytes{'p'});
  EXPECT_TRUE(verifies(card("card"), digest, signature_of(*store_, card("card"), digest)));
  fs::remove_all(home);
}

TEST_F(NssStore, AnEmptyHomeHasNoIdentities) {
  const fs::path home = temporary_folder("empty-home");
  // With no database and no proxy, listing succeeds and returns an empty list rather than an
  // error.
  auto listed = identities(store(home, ""));
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed->empty());
  fs::remove_all(home);
}

TEST_F(NssStore, AClosedStoreRefusesWork) {
  ASSERT_TRUE(identities(store()).ok());
  // TearDown closes this store again and expects success, so a second close must succeed too.
  ASSERT_TRUE(store_->close().ok());
  auto listed = identities(*store_);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "the certificate store is closed");
  auto signature = store_->sign_sha256_digest(pki("signer"), sha256({}));
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error(), "the certificate store is closed");
}

// The test PKI's certificate NAME as PEM, as the system's bundle holds certificates.
std::string pem_of(const std::string& name) {
  // Reads the whole PEM file as text.
  std::ifstream in(TESTDATA_DIR "/pki/" + name + ".pem");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class NssTrustStore : public NssStore {
 protected:
  void SetUp() override {
    NssStore::SetUp();
    // Each test gets its own folder for a bundle, removed in TearDown after the store is closed.
    folder_ = temporary_folder("anchors");
  }
  void TearDown() override {
    NssStore::TearDown();
    fs::remove_all(folder_);
  }

  fs::path bundle(const std::string& text) {
    const fs::path path = folder_ / "ca-certificates.crt";
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // handed back.
    std::ofstream(path) << text;
    return path;
  }

  // Without p11-kit's proxy, whose trust module (where installed) would add the machine's roots.
  Store& store_with(const fs::path& system_anchors) {
    // The fourth field sets the bundle path; an empty path means no bundle.
    store_ = std::make_unique<Store>(Settings{fixture().home(), "", &prompt, system_anchors});
    return *store_;
  }

  fs::path folder_;
};

TEST_F(NssTrustStore, TrustedIssuersAreAnchorsAndTheOtherIssuersFillChains) {
  const Bytes distrusted = read_file((fixture().root() / "distrusted-ca.der").string());
  // The bundle repeats the database's root, and holds the CA that the database distrusts.
  std::string text = "# the system's roots\n" + pem_of("any-usage") + pem_of("root") +
                     "-----BEGIN CERTIFICATE-----\n";
  const std::string encoded = base64::encode(distrusted);
  // Wraps the Base64 at 64 characters per line, as PEM blocks are laid out.
  for (std::size_t at = 0; at < encoded.size(); at += 64) text += encoded.substr(at, 64) + "\n";
  text += "-----END CERTIFICATE-----\n" + pem_of("adobe-authentic-documents");

  auto found = trust_store(store_with(bundle(text)));

  ASSERT_TRUE(found.ok()) << found.error();
  // Root is trusted as a CA ("C,,"); the issuing CA is a CA without trust; the identities and
  // the time-stamping certificate issue nothing.
  EXPECT_EQ(found->anchors,
            (std::vector<Bytes>{pki("root"), pki("any-usage"), pki("adobe-authentic-documents")}));
  EXPECT_EQ(found->certificates, (std::vector<Bytes>{pki("intermediate")}));
  EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(NssTrustStore, ASystemWithoutABundleHasOnlyTheDatabasesAnchors) {
  // Both an empty path and a path to a file that is missing give just the database's anchors; each
  // store is closed before the next one opens.
  for (const fs::path& missing : {fs::path(), folder_ / "no-such-bundle.crt"}) {
    auto found = trust_store(store_with(missing));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->anchors, (std::vector<Bytes>{pki("root")})) << missing;
    EXPECT_EQ(found->certificates, (std::vector<Bytes>{pki("intermediate")})) << missing;
    ASSERT_TRUE(store_->close().ok());
  }
}

TEST_F(NssTrustStore, AMalformedBundleFailsWithItsPath) {
  // The second block is never closed, and blocks are counted from 1, hence "block 2".
  const fs::path path = bundle(pem_of("root") + "-----BEGIN CERTIFICATE-----\nMIIB\n");
  auto found = trust_store(store_with(path));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "reading the system's trust anchors " + path.string() +
                               " failed: the certificate block 2 is not closed");
}

class BrokenHome : public NssStore {
 protected:
  // Does not call NssStore::SetUp, so these tests never need the fixture; each one passes its own
  // home to `store`.
  void SetUp() override {
    home = temporary_folder("broken-home");
    ASSERT_FALSE(home.empty());
  }
  void TearDown() override {
    // The base closes the store before the folder it reads from is removed.
    NssStore::TearDown();
    fs::remove_all(home);
  }

  fs::path database(const std::string& relative) {
    auto folder = home / relative;
    fs::create_directories(folder);
    // certutil -N creates a new SQL database with an empty password; std::system returns 0 when
    // the command succeeds.
    std::string command = "certutil -N -d 'sql:" + folder.string() + "' --empty-password";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
  }

  fs::path home;
};

TEST_F(BrokenHome, ADatabaseThatCannotBeOpenedFailsEveryListingAndSigning) {
  fs::create_directories(home / ".pki/nssdb");
  // Files with the database's names but unreadable contents make opening fail.
  std::ofstream(home / ".pki/nssdb/cert9.db") << "not a database";
  std::ofstream(home / ".pki/nssdb/key4.db") << "not a database";
  const std::string failure =
      "opening the NSS database " + (home / ".pki/nssdb").string() + " failed: ";

  auto listed = identities(store(home, ""));
  ASSERT_FALSE(listed.ok());
  EXPECT_TRUE(listed.error().starts_with(failure)) << listed.error();
  auto again = identities(*store_);
  ASSERT_FALSE(again.ok());
  // The first opening failure is kept and returned verbatim for the later listing and the signing.
  EXPECT_EQ(again.error(), listed.error());
  auto signature = store_->sign_sha256_digest(pki("signer"), sha256({}));
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error(), listed.error());
}

TEST_F(BrokenHome, AModuleThatIsGoneAddsNothingAndOneThatDoesNotLoadFails) {
  auto folder = database(".pki/nssdb");
  // Appends a module entry whose library file does not exist; such a module adds nothing and does
  // not fail the listing.
  std::ofstream(folder / "pkcs11.txt", std::ios::app)
      << "\nlibrary=" << (home / "uninstalled.so").string() << "\nname=Uninstalled\n";
  auto listed = identities(store(home, ""));
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed->empty());
  ASSERT_TRUE(store_->close().ok());

  // This file exists but is not a shared library, so loading it fails with the module's name and
  // path; the new store re-reads pkcs11.txt after the earlier one was closed.
  std::ofstream(home / "broken.so") << "not a library";
  std::ofstream(folder / "pkcs11.txt", std::ios::app)
      << "\nlibrary=" << (home / "broken.so").string() << "\nname=Broken\n";
  auto failed = identities(store(home, ""));
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("loading the PKCS #11 module Broken (" +
                                         (home / "broken.so").string() + ") failed: "))
      << failed.error();
}

}  // namespace
}  // namespace certstore::nss
