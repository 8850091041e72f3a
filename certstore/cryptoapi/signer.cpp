/*
 * Signs a SHA-256 digest with the private key of the certificate whose DER matches exactly in the
 * personal store. sign_sha256_digest opens the store, and find() walks it, keeping its own
 * reference to the match. sign_with_key then asks Windows for the key, preferring CNG, and
 * branches on the kind of handle it gets. A CNG handle signs through sign_cng. A legacy handle is
 * released, and sign_legacy reopens the container named in the provider property through
 * sign_cryptoapi. KeyCalls carries the key calls so that tests can script them, and every result
 * is passed to after() along with the handle releases.
 */
#include "certstore/cryptoapi/signer.h"

#include <algorithm>
#include <optional>

#include "certstore/cryptoapi/handles.h"

namespace certstore::cryptoapi {
namespace {

// Copies the DER bytes out of the context so they can be compared with the wanted bytes.
Bytes encoded(const CERT_CONTEXT& certificate) {
  return Bytes(certificate.pbCertEncoded, certificate.pbCertEncoded + certificate.cbCertEncoded);
}

// The store's certificate whose DER is `wanted`, or nothing.
Result<std::optional<Certificate>> find(const Store& store, const Bytes& wanted) {
  Certificates certificates(store);
  while (PCCERT_CONTEXT certificate = certificates.next()) {
    // The sizes are compared first, so the bytes are copied only for certificates of the same
    // length.
    if (certificate->cbCertEncoded == wanted.size() && encoded(*certificate) == wanted) {
      // The duplicate is a reference of its own, so it stays valid after the cursor releases the
      // context it is walking.
      std::optional<Certificate> found(Certificate::duplicate(certificate));
      // Ends the walk: our own reference is the one that counts from here.
      return after(Result<std::optional<Certificate>>(std::move(found)), {certificates.release()});
    }
  }
  // Not finding the certificate is not a failure; the caller turns an empty result into its own
  // message.
  return std::optional<Certificate>();
}

Result<Bytes> sign_cng(NCRYPT_KEY_HANDLE key, bool caller_frees, const cms::Digest& digest,
                       const KeyCalls& calls) {
  // PKCS#1 v1.5 padding naming SHA-256 makes CNG prepend the DigestInfo, which gives the signature
  // form the header describes.
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  // The call only reads the hash; its signature is not const.
  cms::Digest hash = digest;
  auto sign = [&]() -> Result<Bytes> {
    DWORD size = 0;
    // A null output buffer makes the call report the signature size only.
    SECURITY_STATUS status = calls.ncrypt_sign_hash(key, &padding, hash.data(), hash.size(),
                                                    nullptr, 0, &size, BCRYPT_PAD_PKCS1);
    if (status != ERROR_SUCCESS) {
      return fail("CNG could not size the signature: " + system_error_text(status));
    }
    Bytes signature(size, 0);
    DWORD written = 0;
    status = calls.ncrypt_sign_hash(key, &padding, hash.data(), hash.size(), signature.data(), size,
                                    &written, BCRYPT_PAD_PKCS1);
    if (status != ERROR_SUCCESS) return fail("CNG did not sign: " + system_error_text(status));
    // Trims the signature to the bytes actually written, never beyond the buffer; for example, a
    // size of 300 with 256 bytes written keeps 256 bytes.
    signature.resize(std::min<DWORD>(written, size));
    return signature;
  };
  auto signature = sign();
  // The handle is freed after signing whatever the signing result was. A failed free replaces even
  // a good signature.
  if (caller_frees) {
    SECURITY_STATUS status = calls.ncrypt_free_object(key);
    if (status != ERROR_SUCCESS) {
      return fail("releasing the CNG key handle failed: " + system_error_text(status));
    }
  }
  return signature;
}

Result<Bytes> sign_legacy(PCCERT_CONTEXT certificate, HCRYPTPROV acquired, bool caller_frees,
                          const cms::Digest& digest, const KeyCalls& calls) {
  // The handle has served to learn that the key exists and its kind; the key is reopened through
  // the provider that knows SHA-256, whichever provider the certificate names.
  if (caller_frees && !calls.crypt_release_context(acquired, 0)) {
    return fail("releasing the CryptoAPI provider failed: " + last_error_text());
  }
  auto provider = key_provider_info(certificate);
  if (!provider) return fail(provider.error());
  // The property can be gone by now even though the key was just acquired, and this is reported as
  // a lost key.
  if (!provider->has_value()) return fail("the certificate lost its private key");
  return sign_cryptoapi(**provider, digest);
}

Result<Bytes> sign_with_key(PCCERT_CONTEXT certificate, const cms::Digest& digest,
                            const KeyCalls& calls) {
  // No silent flag: a key storage provider may ask the user for a PIN while this thread waits.
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD key_spec = 0;
  BOOL caller_frees = FALSE;
  // CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG lets Windows hand out a CNG handle where it can. key_spec
  // then says which kind of handle came back, and caller_frees says whether the caller must
  // release it.
  if (!calls.acquire_certificate_private_key(certificate, CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG,
                                             nullptr, &key, &key_spec, &caller_frees)) {
    return fail("opening the certificate's private key failed: " + last_error_text());
  }
  // CERT_NCRYPT_KEY_SPEC marks the handle as a CNG key; any other spec means a CryptoAPI provider
  // handle.
  if (key_spec == CERT_NCRYPT_KEY_SPEC) return sign_cng(key, caller_frees, digest, calls);
  return sign_legacy(certificate, key, caller_frees, digest, calls);
}

}  // namespace

const KeyCalls& system_key_calls() {
  // A function-local static is built once, so the returned reference stays valid for every later
  // caller and serves as the default argument.
  static const KeyCalls calls{CryptAcquireCertificatePrivateKey, NCryptSignHash, NCryptFreeObject,
                              CryptReleaseContext};
  return calls;
}

Result<Bytes> sign_sha256_digest(const Bytes& certificate, const cms::Digest& digest,
                                 const KeyCalls& calls) {
  auto store = Store::open();
  if (!store) return fail(store.error());
  auto found = find(*store, certificate);
  // Every return after the store opens hands the store's release to after().
  if (!found) return after(Result<Bytes>(fail(found.error())), {store->release()});
  if (!found->has_value()) {
    auto missing = fail("the certificate is no longer in the Windows certificate store");
    return after(Result<Bytes>(missing), {store->release()});
  }
  // This is a reference into the optional held by found, which lives until the function returns.
  Certificate& key_certificate = **found;
  auto signature = sign_with_key(key_certificate.get(), digest, calls);
  // The certificate's reference is released before the store it came from.
  return after(std::move(signature), {key_certificate.release(), store->release()});
}

Result<Bytes> sign_cryptoapi(const KeyProviderInfo& provider, const cms::Digest& digest) {
  HCRYPTPROV opened = 0;
  // PROV_RSA_AES is the provider type that supports CALG_SHA_256. c_str() stops at the stored NUL,
  // and the machine flag selects the machine's containers instead of the user's.
  if (!CryptAcquireContextW(&opened, provider.container.c_str(), MS_ENH_RSA_AES_PROV_W,
                            PROV_RSA_AES, provider.machine_keyset ? CRYPT_MACHINE_KEYSET : 0)) {
    return fail("reopening the key through the CryptoAPI AES provider failed: " +
                last_error_text());
  }
  Provider reopened(opened);
  HCRYPTHASH created = 0;
  if (!CryptCreateHash(reopened.get(), CALG_SHA_256, 0, 0, &created)) {
    auto failure = fail("CryptoAPI could not create a SHA-256 hash: " + last_error_text());
    // The provider is released even though no hash exists yet.
    return after(Result<Bytes>(failure), {reopened.release()});
  }
  Hash hash(created);
  auto sign = [&]() -> Result<Bytes> {
    // HP_HASHVAL sets the finished digest as the hash value, so the digest is not hashed a second
    // time. Its length comes from the SHA-256 algorithm: 32 bytes.
    if (!CryptSetHashParam(hash.get(), HP_HASHVAL, digest.data(), 0)) {
      return fail("CryptoAPI rejected the digest: " + last_error_text());
    }
    DWORD size = 0;
    // key_spec picks the key in the container, an exchange key or a signature key. The null
    // arguments mean no description and, on this first call, only a size query.
    if (!CryptSignHashW(hash.get(), provider.key_spec, nullptr, 0, nullptr, &size)) {
      return fail("CryptoAPI could not size the signature: " + last_error_text());
    }
    Bytes signature(size, 0);
    // written enters as the buffer's size and comes back as the number of bytes written.
    DWORD written = size;
    if (!CryptSignHashW(hash.get(), provider.key_spec, nullptr, 0, signature.data(), &written)) {
      return fail("CryptoAPI did not sign: " + last_error_text());
    }
    signature.resize(std::min(written, size));
    // CryptoAPI writes the signature least significant byte first.
    std::reverse(signature.begin(), signature.end());
    return signature;
  };
  auto signature = sign();
  // The hash is destroyed before the provider that created it.
  return after(std::move(signature), {hash.release(), reopened.release()});
}

}  // namespace certstore::cryptoapi
