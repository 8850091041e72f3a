/*
 * Helpers for a gtest fixture that fills and empties the current user's system certificate stores
 * and RSA key containers. SetUp and TearDown empty "MY", "CA" and "Disallowed" through the
 * registry. The add methods put certificates in, optionally with a key provider property.
 * import_key creates containers and records them in containers_ so TearDown can delete them.
 * add_to_machine_with_key sets machine_certificates_ so TearDown also clears the machine's
 * personal certificates, and TearDown removes two test PKI certificates from the user's Root store
 * by their thumbprint keys.
 */
#include "certstore/cryptoapi/testing/user_stores.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace certstore::cryptoapi::testing {
namespace {

HCERTSTORE open_user_store(const wchar_t* name) {
  // Opens the current user's system store named `name`; a null result is asserted against by every
  // caller.
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name);
}

void add_with_provider(HCERTSTORE store, const Bytes& certificate, const std::wstring& container,
                       DWORD key_spec, DWORD flags) {
  PCCERT_CONTEXT added = nullptr;
  // REPLACE_EXISTING lets a certificate be added again without failing. `added` receives the
  // stored copy, so the property set below lands on the store's certificate.
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, certificate.data(),
                                               certificate.size(), CERT_STORE_ADD_REPLACE_EXISTING,
                                               &added))
      << GetLastError();
  // The property structure takes non-const wide strings, so both names are copied into locals that
  // outlive the call.
  std::wstring container_name = container;
  std::wstring provider_name = MS_ENH_RSA_AES_PROV_W;
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container_name.data();
  info.pwszProvName = provider_name.data();
  info.dwProvType = PROV_RSA_AES;
  info.dwKeySpec = key_spec;
  info.dwFlags = flags;
  EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info))
      << GetLastError();
  // Frees the context that the add returned.
  CertFreeCertificateContext(added);
}

}  // namespace

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file fails the test here and yields an empty byte vector.
  EXPECT_TRUE(in) << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For example, pki("root") reads TESTDATA_DIR/pki/root.der.
Bytes pki(const std::string& name) { return read_file(TESTDATA_DIR "/pki/" + name + ".der"); }

void UserStores::SetUp() {
  // A test that stopped half-way must not leave its certificates to the next one.
  empty(L"MY");
  empty(L"CA");
  empty(L"Disallowed");
}

void UserStores::TearDown() {
  // Set only when a test added to the machine's personal store, so other tests leave the machine's
  // registry alone.
  if (machine_certificates_) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                   L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates");
  }
  empty(L"MY");
  empty(L"CA");
  empty(L"Disallowed");
  // The Root store is not emptied as a whole; only these two test certificates are removed, each
  // under a registry key named after its thumbprint.
  for (const auto& name : {"root", "no-cn-ca"}) {
    Bytes der = pki(name);
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), der.size());
    ASSERT_NE(certificate, nullptr);
    // CERT_HASH_PROP_ID is the SHA-1 hash, 20 bytes.
    BYTE thumbprint[20];
    DWORD size = sizeof thumbprint;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certificate, CERT_HASH_PROP_ID, thumbprint, &size));
    CertFreeCertificateContext(certificate);
    std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
    for (BYTE byte : thumbprint) {
      wchar_t digits[3];
      // Two uppercase hex digits per byte give a key name of 40 characters.
      swprintf(digits, 3, L"%02X", byte);
      key += digits;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  }
  // Each container is deleted with the flags it was created with, so a machine container is looked
  // up among the machine's key sets; the result is ignored.
  for (const auto& [container, flags] : containers_) {
    HCRYPTPROV ignored = 0;
    CryptAcquireContextW(&ignored, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                         CRYPT_DELETEKEYSET | flags);
  }
}

// Through the registry, where the user's system stores keep their certificates: deleting through
// the store leaves the registry entries of a Wine prefix in place.
void UserStores::empty(const wchar_t* name) {
  std::wstring key = std::wstring(L"Software\\Microsoft\\SystemCertificates\\") + name;
  // ERROR_FILE_NOT_FOUND counts as success because a store that was never written has no
  // Certificates key.
  LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, (key + L"\\Certificates").c_str());
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
  HCERTSTORE store = open_user_store(name);
  ASSERT_NE(store, nullptr);
  // Reopening and enumerating confirms that the store itself sees no certificate left.
  PCCERT_CONTEXT left = CertEnumCertificatesInStore(store, nullptr);
  EXPECT_EQ(left, nullptr) << "the user's store is not empty";
  if (left != nullptr) CertFreeCertificateContext(left);
  CertCloseStore(store, 0);
}

void UserStores::add(const wchar_t* name, const Bytes& certificate) {
  HCERTSTORE store = open_user_store(name);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, certificate.data(),
                                               certificate.size(), CERT_STORE_ADD_REPLACE_EXISTING,
                                               nullptr))
      << GetLastError();
  CertCloseStore(store, 0);
}

void UserStores::add_with_key(const Bytes& certificate, const std::wstring& container,
                              DWORD key_spec, DWORD flags) {
  HCERTSTORE store = open_user_store(L"MY");
  ASSERT_NE(store, nullptr);
  add_with_provider(store, certificate, container, key_spec, flags);
  CertCloseStore(store, 0);
}

void UserStores::add_to_machine_with_key(const Bytes& certificate, const std::wstring& container) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"MY");
  ASSERT_NE(store, nullptr);
  // Set before the add, so TearDown clears the machine entries even if the add fails.
  machine_certificates_ = true;
  add_with_provider(store, certificate, container, AT_KEYEXCHANGE, 0);
  CertCloseStore(store, 0);
}

void UserStores::import_key(const std::string& key, const std::wstring& container, DWORD key_spec,
                            DWORD flags) {
  Bytes blob = read_file(KEYS_DIR "/" + key + ".blob");
  // The blob must hold at least its 8-byte header, since bytes 4 to 7, the header's algorithm, are
  // overwritten below.
  ASSERT_GE(blob.size(), 8u);
  // The blob header's algorithm decides which of the container's two keys it becomes.
  ALG_ID algorithm = key_spec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX;
  std::memcpy(blob.data() + 4, &algorithm, sizeof algorithm);
  HCRYPTPROV provider = 0;
  // Deletes any container left under this name first; the result is ignored, so a missing
  // container is no failure.
  CryptAcquireContextW(&provider, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                       CRYPT_DELETEKEYSET | flags);
  ASSERT_TRUE(CryptAcquireContextW(&provider, container.c_str(), MS_ENH_RSA_AES_PROV_W,
                                   PROV_RSA_AES, CRYPT_NEWKEYSET | flags))
      << std::hex << GetLastError();
  // Recorded as soon as the container exists, so TearDown deletes it even if the import below
  // fails.
  containers_.emplace_back(container, flags);
  HCRYPTKEY imported = 0;
  EXPECT_TRUE(CryptImportKey(provider, blob.data(), blob.size(), 0, 0, &imported))
      << std::hex << GetLastError();
  // Only the key stored in the container matters, so the handle is released at once.
  CryptDestroyKey(imported);
  CryptReleaseContext(provider, 0);
}

void UserStores::add_test_issuers() {
  add(L"CA", pki("intermediate"));
  add(L"Root", pki("root"));
}

std::vector<Bytes> UserStores::personal_certificates() {
  std::vector<Bytes> all;
  HCERTSTORE store = open_user_store(L"MY");
  EXPECT_NE(store, nullptr);
  PCCERT_CONTEXT certificate = nullptr;
  // Passing the previous context to CertEnumCertificatesInStore frees it, so the loop holds one
  // context at a time and ends on null.
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    all.emplace_back(certificate->pbCertEncoded,
                     certificate->pbCertEncoded + certificate->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return all;
}

}  // namespace certstore::cryptoapi::testing
