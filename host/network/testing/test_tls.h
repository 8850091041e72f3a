#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace testing_support {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A server's certificate and private key.
struct TlsIdentity {
  std::unique_ptr<X509, X509Free> certificate;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
};

// A certificate authority made up in memory for one test, so that HTTPS tests trust exactly it.
class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name);

  // The authority's certificate in PEM, to be handed to a client as its only trusted root.
  std::string pem() const;
  // A server certificate for 127.0.0.1, issued by this authority.
  TlsIdentity issue_loopback_server() const;

 private:
  TlsIdentity self_;
};

}  // namespace testing_support
