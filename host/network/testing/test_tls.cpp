#include "host/network/testing/test_tls.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testing_support {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making the test certificates failed: ") + what);
}

std::unique_ptr<EVP_PKEY, KeyFree> new_key() {
  // Each call makes a new P-256 key, so the authority and every server certificate have distinct
  // keys.
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Passing the issuer certificate lets the authority key identifier be read from the issuer's
  // subject key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, value);
  require(X509_add_ext(certificate, extension, -1) == 1, value);
  X509_EXTENSION_free(extension);
}

// Builds a certificate for `key` named `common_name`; a null issuer makes it self-signed.
std::unique_ptr<X509, X509Free> certificate_for(EVP_PKEY* key, const std::string& common_name,
                                                const TlsIdentity* issuer, long serial) {
  std::unique_ptr<X509, X509Free> certificate(X509_new());
  require(certificate != nullptr, "certificate");
  X509* c = certificate.get();
  // Version value 2 means an X.509 v3 certificate, which the extensions below require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour before creation until a day after it.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(c,
                       issuer != nullptr ? X509_get_subject_name(issuer->certificate.get()) : name);
  X509_set_pubkey(c, key);
  // For a self-signed certificate, the subject key identifier is added before the authority key
  // identifier, which reads it back from the same certificate.
  X509* issuing = issuer != nullptr ? issuer->certificate.get() : c;
  add_extension(c, issuing, NID_subject_key_identifier, "hash");
  add_extension(c, issuing, NID_authority_key_identifier, "keyid:always");
  if (issuer == nullptr) {
    add_extension(c, issuing, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, issuing, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(c, issuing, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, issuing, NID_key_usage, "critical,digitalSignature");
    add_extension(c, issuing, NID_ext_key_usage, "serverAuth");
    add_extension(c, issuing, NID_subject_alt_name, "IP:127.0.0.1");
  }
  EVP_PKEY* signer = issuer != nullptr ? issuer->key.get() : key;
  require(X509_sign(c, signer, EVP_sha256()) > 0, "signature");
  return certificate;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& name) {
  self_.key = new_key();
  self_.certificate = certificate_for(self_.key.get(), name, nullptr, 1);
}

std::string TestAuthority::pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  require(PEM_write_bio_X509(out.get(), self_.certificate.get()) == 1, "PEM");
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  // The BIO owns data, so it is copied into the string before the BIO is freed on return.
  return std::string(data, static_cast<std::size_t>(length));
}

TlsIdentity TestAuthority::issue_loopback_server() const {
  TlsIdentity server;
  server.key = new_key();
  server.certificate = certificate_for(server.key.get(), "127.0.0.1", &self_, 2);
  return server;
}

}  // namespace testing_support
