#pragma once

// The current user's certificate stores and key containers of the throw-away Wine prefix the tests
// run in, filled with identities of the test PKI (testdata/pki) and emptied again after each test.

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the CryptoAPI headers build on its types.
#include <wincrypt.h>

#include <string>
#include <utility>
#include <vector>

#include "certstore/identity.h"

namespace certstore::cryptoapi::testing {

Bytes read_file(const std::string& path);
// The DER of the test PKI's certificate NAME.
Bytes pki(const std::string& name);

class UserStores : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds the certificate to the user's system store `store` ("MY", "CA", "Root", "Disallowed").
  void add(const wchar_t* store, const Bytes& certificate);
  // Adds the certificate to the personal store with a key provider property that names `container`
  // of the AES provider, as a real import of a legacy key leaves it.
  // `flags` are the property's provider flags (CRYPT_MACHINE_KEYSET for a machine's container).
  void add_with_key(const Bytes& certificate, const std::wstring& container,
                    DWORD key_spec = AT_KEYEXCHANGE, DWORD flags = 0);
  // The same for the machine's personal store.
  void add_to_machine_with_key(const Bytes& certificate, const std::wstring& container);
  // Puts the test PKI's private key KEY into `container` of the AES provider, as its exchange or
  // signature key.
  void import_key(const std::string& key, const std::wstring& container,
                  DWORD key_spec = AT_KEYEXCHANGE, DWORD flags = 0);
  // The issuing CA in the user's "CA" store and the root in the user's "Root" store.
  void add_test_issuers();

  // The personal store's certificates, in its enumeration order.
  std::vector<Bytes> personal_certificates();

 private:
  void empty(const wchar_t* store);
  std::vector<std::pair<std::wstring, DWORD>> containers_;
  bool machine_certificates_ = false;
};

}  // namespace certstore::cryptoapi::testing
