/*
 * Drives the signer against real user stores and against scripted key calls. Tests with real keys
 * sign the golden signed attributes through the command, and plain texts directly. Each of these
 * leaves the signature, its data and its certificate in SIGNATURES_DIR for the OpenSSL check that
 * follows. Other tests check that only the byte-identical certificate is found, that machine
 * containers are used when the property says so, and that each failure names its step. ScriptedKey
 * replaces the four key calls with recorded answers, so the CNG path and the legacy path's early
 * failures can be walked case by case, with the call sequence compared each time.
 */
#include "certstore/cryptoapi/signer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "certstore/cryptoapi/system_error.h"
#include "certstore/cryptoapi/testing/user_stores.h"
#include "certstore/identities.h"
#include "certstore/sha256.h"
#include "certstore/store.h"
#include "host/certificate_commands.h"
#include "host/testing/fake_app.h"

namespace certstore::cryptoapi {
namespace {

namespace fs = std::filesystem;
using testing::pki;
using testing::read_file;

// The optional is dereferenced directly, which relies on sha256 succeeding for these short texts.
cms::Digest digest_of(const std::string& text) {
  return *certstore::sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Leaves a signature for the check with OpenSSL that follows these tests: NAME.sig over the bytes
// NAME.data, by the key of the certificate NAME.der.
void keep_for_openssl(const std::string& name, const Bytes& signature, const Bytes& data,
                      const Bytes& certificate) {
  // Writes three files per name: NAME.sig, NAME.data and NAME.der, each from the bytes paired with
  // its extension.
  for (const auto& [extension, bytes] : {std::pair{".sig", &signature}, std::pair{".data", &data},
                                         std::pair{".der", &certificate}}) {
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::ofstream out(fs::path(SIGNATURES_DIR) / (name + extension), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A failed write stops this helper, so a missing file shows up here instead of in the later
    // check.
    ASSERT_TRUE(out.good()) << name << extension;
  }
}

class CryptoApiSigning : public testing::UserStores {
 protected:
  // Runs once before the suite's tests. Emptying the directory keeps signatures from earlier runs
  // out of the OpenSSL check.
  static void SetUpTestSuite() {
    fs::remove_all(SIGNATURES_DIR);
    fs::create_directories(SIGNATURES_DIR);
  }
};

TEST_F(CryptoApiSigning, LegacyKeysSignTheSignedAttributesBigEndian) {
  add_test_issuers();
  // The signer's key is imported as an exchange key, so the legacy path signs with AT_KEYEXCHANGE.
  import_key("signer", L"vellumark-signer", AT_KEYEXCHANGE);
  add_with_key(pki("signer"), L"vellumark-signer", AT_KEYEXCHANGE);
  // Another key, kept as a signature key, beside it: each certificate signs with its own.
  import_key("tsa", L"vellumark-tsa", AT_SIGNATURE);
  add_with_key(pki("tsa"), L"vellumark-tsa", AT_SIGNATURE);

  // As the page asks for it: the engine's golden signed attributes, through the command.
  const Bytes golden_certificate = read_file(TESTDATA_DIR "/golden/signer.der");
  const Bytes golden_attributes = read_file(TESTDATA_DIR "/golden/signed-attributes.der");
  testing_support::FakeApp app;
  app.manage(std::make_shared<certstore::Store>());
  // Both values become JSON arrays of byte values, the form in which the command takes them.
  shell::Json arguments{{"certificate", golden_certificate},
                        {"signedAttributes", golden_attributes}};
  auto answer = certificate_commands::sign_signed_attributes(
      app, shell::CommandRequest{"sign_signed_attributes", std::move(arguments), {}, {}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& signature = std::get<shell::Json>(*answer);
  ASSERT_TRUE(signature.is_array());
  // The signature comes back as a JSON array of 256 byte values.
  EXPECT_EQ(signature.size(), 256u);
  keep_for_openssl("legacy-signer", signature.get<Bytes>(), golden_attributes, golden_certificate);

  const std::string text = "Vellumark signature by a legacy signature key";
  // Signed directly with the tsa certificate, so its own AT_SIGNATURE key must be used, not the
  // signer's exchange key beside it.
  auto by_tsa = sign_sha256_digest(pki("tsa"), digest_of(text));
  ASSERT_TRUE(by_tsa.ok()) << by_tsa.error();
  keep_for_openssl("legacy-tsa", *by_tsa, Bytes(text.begin(), text.end()), pki("tsa"));
}

TEST_F(CryptoApiSigning, AMachinesKeyIsReopenedFromTheMachinesContainers) {
  // The same container name in the user's keys holds another key: only the machine's signs right.
  import_key("signer", L"vellumark-shared-name", AT_KEYEXCHANGE, CRYPT_MACHINE_KEYSET);
  import_key("tsa", L"vellumark-shared-name", AT_KEYEXCHANGE);
  // The provider property carries CRYPT_MACHINE_KEYSET, which key_provider_info turns into
  // machine_keyset.
  add_with_key(pki("signer"), L"vellumark-shared-name", AT_KEYEXCHANGE, CRYPT_MACHINE_KEYSET);

  const std::string text = "Vellumark signature by a key of the machine";
  auto signature = sign_sha256_digest(pki("signer"), digest_of(text));
  ASSERT_TRUE(signature.ok()) << signature.error();
  keep_for_openssl("legacy-machine", *signature, Bytes(text.begin(), text.end()), pki("signer"));
}

TEST_F(CryptoApiSigning, TheReopenedKeysFailuresNameTheirStep) {
  // The container holds only an exchange key, which the third case relies on.
  import_key("signer", L"vellumark-exchange-only", AT_KEYEXCHANGE);
  struct Case {
    KeyProviderInfo provider;
    std::string starts;
  };
  // The names carry the trailing NUL, as key_provider_info stores them.
  const Case cases[] = {
      {{std::wstring(L"vellumark-never-imported") + L'\0', AT_KEYEXCHANGE, false},
       "reopening the key through the CryptoAPI AES provider failed: "},
      {{std::wstring(L"vellumark-exchange-only") + L'\0', AT_KEYEXCHANGE, true},
       "reopening the key through the CryptoAPI AES provider failed: "},
      // The container holds no signature key.
      {{std::wstring(L"vellumark-exchange-only") + L'\0', AT_SIGNATURE, false},
       "CryptoAPI could not size the signature: "},
  };
  for (const auto& c : cases) {
    // sign_cryptoapi is called directly with a hand-built KeyProviderInfo, so no certificate or
    // store is involved.
    auto signature = sign_cryptoapi(c.provider, digest_of("x"));
    ASSERT_FALSE(signature.ok()) << c.starts;
    EXPECT_EQ(signature.error().substr(0, c.starts.size()), c.starts) << signature.error();
  }
}

TEST_F(CryptoApiSigning, TheAttributeCheckComesBeforeTheStore) {
  // The store is empty: a failure that named the store would mean the check came second.
  certstore::Store store;
  const Bytes attributes = read_file(TESTDATA_DIR "/golden/signed-attributes.der");
  struct Case {
    Bytes certificate;
    Bytes attributes;
    std::string starts;
  };
  const Case cases[] = {
      {pki("signer"), Bytes(attributes.begin(), attributes.end() - 1),
       "the signed attributes are not a DER SET OF Attribute: "},
      {pki("tsa"), attributes, "the signingCertificateV2 attribute names certificate "},
  };
  for (const auto& c : cases) {
    auto signature = certstore::sign_signed_attributes(store, c.certificate, c.attributes);
    ASSERT_FALSE(signature.ok()) << c.starts;
    EXPECT_EQ(signature.error().substr(0, c.starts.size()), c.starts) << signature.error();
  }
  // sign_sha256_digest itself checks no attributes: it goes straight to the empty store and
  // reports the certificate as missing.
  auto unchecked = sign_sha256_digest(pki("signer"), digest_of("x"));
  ASSERT_FALSE(unchecked.ok());
  EXPECT_EQ(unchecked.error(), "the certificate is no longer in the Windows certificate store");
}

TEST_F(CryptoApiSigning, OnlyTheVeryCertificateFindsItsKey) {
  import_key("signer", L"vellumark-signer");
  // The same subject, issuer and key, other bytes (its signature's last byte).
  Bytes altered = pki("signer");
  // Flipping the lowest bit of the last byte leaves every other byte equal, so only a full byte
  // comparison tells the two apart.
  altered.back() ^= 0x01;
  add_with_key(altered, L"vellumark-signer");

  auto signature = sign_sha256_digest(pki("signer"), digest_of("x"));
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error(), "the certificate is no longer in the Windows certificate store");
  // The altered bytes are exactly the store's certificate, so they find the key.
  EXPECT_TRUE(sign_sha256_digest(altered, digest_of("x")).ok());
}

TEST_F(CryptoApiSigning, AKeyThatIsGoneCannotBeOpened) {
  // The property names a container that was never imported, so Windows cannot acquire the key.
  add_with_key(pki("signer"), L"vellumark-never-imported");
  auto signature = sign_sha256_digest(pki("signer"), digest_of("x"));
  ASSERT_FALSE(signature.ok());
  const std::string prefix = "opening the certificate's private key failed: ";
  EXPECT_EQ(signature.error().substr(0, prefix.size()), prefix) << signature.error();
}

// Key calls whose results are scripted, recording what they were asked.
struct ScriptedKey {
  // What CryptAcquireCertificatePrivateKey answers.
  BOOL acquired = TRUE;
  DWORD acquire_error = 0;
  // The nonzero handle lets each scripted call check that it received this very handle.
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0x51;
  DWORD key_spec = CERT_NCRYPT_KEY_SPEC;
  BOOL caller_frees = TRUE;
  // What NCryptSignHash answers when sizing, then when signing.
  SECURITY_STATUS size_status = ERROR_SUCCESS;
  DWORD size = 256;
  SECURITY_STATUS sign_status = ERROR_SUCCESS;
  Bytes written;
  // What NCryptFreeObject and CryptReleaseContext answer.
  SECURITY_STATUS free_status = ERROR_SUCCESS;
  BOOL released = TRUE;
  DWORD release_error = 0;

  std::vector<std::string> calls;

  KeyCalls key_calls() {
    // Starts from the system calls, then replaces all four with scripted ones.
    KeyCalls scripted = system_key_calls();
    scripted.acquire_certificate_private_key = [this](PCCERT_CONTEXT, DWORD flags, void* parameters,
                                                      HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key,
                                                      DWORD* spec, BOOL* frees) {
      // Records the flags, plus a marker when parameters are passed, so each case can check the
      // acquire call exactly.
      calls.push_back("acquire " + std::to_string(flags) + (parameters ? " with parameters" : ""));
      if (!acquired) {
        // The error is set so that the signer's last_error_text reads the scripted code.
        SetLastError(acquire_error);
        return FALSE;
      }
      *key = handle;
      *spec = key_spec;
      *frees = caller_frees;
      return TRUE;
    };
    scripted.ncrypt_sign_hash = [this](NCRYPT_KEY_HANDLE key, void* padding, BYTE* hash,
                                       DWORD hash_size, BYTE* signature, DWORD signature_size,
                                       DWORD* result, DWORD flags) -> SECURITY_STATUS {
      const auto* pkcs1 = static_cast<const BCRYPT_PKCS1_PADDING_INFO*>(padding);
      std::wstring algorithm = pkcs1 ? pkcs1->pszAlgId : L"";
      // Checks the handle, the SHA256 padding algorithm, the PKCS1 flag and the 32-byte digest. A
      // mismatch is recorded as an unexpected call rather than failing at once, so it shows up in
      // the compared sequence.
      bool expected = key == handle && algorithm == L"SHA256" && flags == BCRYPT_PAD_PKCS1 &&
                      hash_size == 32 &&
                      Bytes(hash, hash + 32) == Bytes(digest.begin(), digest.end());
      calls.push_back(std::string(signature ? "sign" : "size") + (expected ? "" : " (unexpected)"));
      // A null output buffer marks the sizing call.
      if (signature == nullptr) {
        *result = size;
        return size_status;
      }
      if (sign_status != ERROR_SUCCESS) return sign_status;
      // Copies no more than the buffer holds but reports the full written length, leaving the
      // signer to trim.
      std::copy(written.begin(),
                written.begin() + std::min<std::size_t>(written.size(), signature_size), signature);
      *result = written.size();
      return ERROR_SUCCESS;
    };
    scripted.ncrypt_free_object = [this](NCRYPT_HANDLE key) {
      calls.push_back(key == handle ? "free" : "free (unexpected)");
      return free_status;
    };
    scripted.crypt_release_context = [this](HCRYPTPROV provider, DWORD flags) {
      calls.push_back(provider == handle && flags == 0 ? "release" : "release (unexpected)");
      // The error is set only on failure; on success, the last error is not touched.
      if (!released) SetLastError(release_error);
      return released;
    };
    return scripted;
  }

  // ncrypt_sign_hash compares the hash it receives with this digest.
  cms::Digest digest = digest_of("Vellumark scripted key");
};

// Fills the bytes with 0, 1, 2 and so on, wrapping after 255; for example, counting(3) gives {0,
// 1, 2}.
Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST_F(CryptoApiSigning, CngKeysSignThroughNCryptAndAreAlwaysFreed) {
  // Only the property is needed: the scripted acquire answers instead of Windows, so no key is
  // ever imported.
  add_with_key(pki("signer"), L"vellumark-scripted");
  const SECURITY_STATUS cancelled = SCARD_W_CANCELLED_BY_USER;
  struct Case {
    const char* name;
    SECURITY_STATUS size_status, sign_status, free_status;
    BOOL caller_frees;
    DWORD size;
    Bytes written;
    Result<Bytes> expected;
    std::vector<std::string> calls;
  };
  // Each case expects the acquire call to be recorded with the prefer-CNG flag.
  const std::string acquire = "acquire " + std::to_string(CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG);
  // Across the seven cases, free follows every call sequence whenever caller_frees is TRUE. The
  // case with caller_frees FALSE records no free, and when sizing fails, sign is never called. A
  // failed free replaces both a good signature and a signing failure.
  const Case cases[] = {
      {"a good signature, in CNG's order",
       0,
       0,
       0,
       TRUE,
       256,
       counting(256),
       counting(256),
       {acquire, "size", "sign", "free"}},
      {"shorter than the size announced",
       0,
       0,
       0,
       TRUE,
       300,
       counting(256),
       counting(256),
       {acquire, "size", "sign", "free"}},
      {"a handle the caller must not free",
       0,
       0,
       0,
       FALSE,
       256,
       counting(256),
       counting(256),
       {acquire, "size", "sign"}},
      {"no size",
       NTE_BAD_KEY,
       0,
       0,
       TRUE,
       0,
       {},
       fail("CNG could not size the signature: " + system_error_text(NTE_BAD_KEY)),
       {acquire, "size", "free"}},
      {"no signature",
       0,
       cancelled,
       0,
       TRUE,
       256,
       {},
       fail("CNG did not sign: " + system_error_text(cancelled)),
       {acquire, "size", "sign", "free"}},
      {"a good signature whose handle cannot be freed",
       0,
       0,
       NTE_INVALID_HANDLE,
       TRUE,
       256,
       counting(256),
       fail("releasing the CNG key handle failed: " + system_error_text(NTE_INVALID_HANDLE)),
       {acquire, "size", "sign", "free"}},
      {"no signature and a handle that cannot be freed",
       0,
       cancelled,
       NTE_INVALID_HANDLE,
       TRUE,
       256,
       {},
       fail("releasing the CNG key handle failed: " + system_error_text(NTE_INVALID_HANDLE)),
       {acquire, "size", "sign", "free"}},
  };
  for (const auto& c : cases) {
    ScriptedKey key;
    key.size_status = c.size_status;
    key.sign_status = c.sign_status;
    key.free_status = c.free_status;
    key.caller_frees = c.caller_frees;
    key.size = c.size;
    key.written = c.written;
    // key_calls() captures this, so key must outlive the call, which it does inside the loop body.
    auto signature = sign_sha256_digest(pki("signer"), key.digest, key.key_calls());
    EXPECT_EQ(signature.ok(), c.expected.ok()) << c.name;
    // The values are compared when both results are signatures, and the texts when both are
    // failures. A mismatch in ok() is already reported just above.
    if (signature.ok() && c.expected.ok()) {
      EXPECT_EQ(*signature, *c.expected) << c.name;
    } else if (!signature.ok() && !c.expected.ok()) {
      EXPECT_EQ(signature.error(), c.expected.error()) << c.name;
    }
    EXPECT_EQ(key.calls, c.calls) << c.name;
  }
}

TEST_F(CryptoApiSigning, LegacyKeysAreReopenedFromTheCertificatesProviderProperty) {
  const std::string acquire = "acquire " + std::to_string(CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG);
  // The property names a container that was never imported, so the real reopen fails with
  // NTE_BAD_KEYSET once the scripted acquire and release succeed.
  add_with_key(pki("signer"), L"vellumark-never-imported");
  // tsa has no provider property, so sign_legacy finds none after the release.
  add(L"MY", pki("tsa"));
  struct Case {
    const char* name;
    Bytes certificate;
    BOOL acquired;
    DWORD acquire_error;
    BOOL released;
    DWORD release_error;
    std::string expected;
    std::vector<std::string> calls;
  };
  // Every case fails. The calls recorded show how far each case got: only acquire when acquiring
  // fails, and acquire then release in the other cases.
  const Case cases[] = {
      {"no key",
       pki("signer"),
       FALSE,
       static_cast<DWORD>(NTE_BAD_KEYSET),
       TRUE,
       0,
       "opening the certificate's private key failed: " + system_error_text(NTE_BAD_KEYSET),
       {acquire}},
      {"a provider handle that cannot be released",
       pki("signer"),
       TRUE,
       0,
       FALSE,
       static_cast<DWORD>(NTE_BAD_UID),
       "releasing the CryptoAPI provider failed: " + system_error_text(NTE_BAD_UID),
       {acquire, "release"}},
      {"a container that is gone",
       pki("signer"),
       TRUE,
       0,
       TRUE,
       0,
       "reopening the key through the CryptoAPI AES provider failed: " +
           system_error_text(NTE_BAD_KEYSET),
       {acquire, "release"}},
      {"a provider property that is gone",
       pki("tsa"),
       TRUE,
       0,
       TRUE,
       0,
       "the certificate lost its private key",
       {acquire, "release"}},
  };
  for (const auto& c : cases) {
    ScriptedKey key;
    // A key spec other than CERT_NCRYPT_KEY_SPEC sends every case down the legacy path.
    key.key_spec = AT_KEYEXCHANGE;
    key.acquired = c.acquired;
    key.acquire_error = c.acquire_error;
    key.released = c.released;
    key.release_error = c.release_error;
    auto signature = sign_sha256_digest(c.certificate, key.digest, key.key_calls());
    ASSERT_FALSE(signature.ok()) << c.name;
    EXPECT_EQ(signature.error(), c.expected) << c.name;
    EXPECT_EQ(key.calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace certstore::cryptoapi
