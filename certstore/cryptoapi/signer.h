#pragma once

// Signs a SHA-256 digest with the private key that Windows associates with a certificate of the
// current user's personal store: through CNG when Windows hands out a CNG key, otherwise by
// reopening the legacy key through the Microsoft provider that knows SHA-256. Both paths give an
// RSASSA-PKCS1-v1_5 signature (SHA-256, DigestInfo included), big-endian.
//
// Failure texts, {system} being the system error text:
//   "opening the Windows certificate store failed: {system}"
//   "the certificate is no longer in the Windows certificate store"
//   "opening the certificate's private key failed: {system}"
//   CNG keys:
//     "CNG could not size the signature: {system}"
//     "CNG did not sign: {system}"
//     "releasing the CNG key handle failed: {system}" (even after a good signature)
//   legacy keys:
//     "releasing the CryptoAPI provider failed: {system}"
//     "the certificate lost its private key"
//     "reading the certificate's key provider info failed: {system}"
//     "reopening the key through the CryptoAPI AES provider failed: {system}"
//     "CryptoAPI could not create a SHA-256 hash: {system}"
//     "CryptoAPI rejected the digest: {system}"
//     "CryptoAPI could not size the signature: {system}"
//     "CryptoAPI did not sign: {system}"
//   a release failed (a broken invariant):
//     "freeing a certificate context: {system}", "closing the Windows certificate store: {system}",
//     "destroying a CryptoAPI hash: {system}", "releasing a CryptoAPI provider: {system}"

#include <windows.h>
// windows.h first: the CryptoAPI headers build on its types.
#include <ncrypt.h>
#include <wincrypt.h>

#include <functional>

#include "certstore/cms.h"
#include "certstore/cryptoapi/key_provider_info.h"
#include "certstore/identity.h"
#include "common/result.h"

namespace certstore::cryptoapi {

// The calls that reach the certificate's key. Which path a signature takes is Windows' choice, by
// the kind of key it hands out; holding the calls here lets every path and every failure on it be
// driven, including CNG keys on systems that keep none.
struct KeyCalls {
  std::function<BOOL(PCCERT_CONTEXT certificate, DWORD flags, void* parameters,
                     HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* key_spec, BOOL* caller_frees)>
      acquire_certificate_private_key;
  std::function<SECURITY_STATUS(NCRYPT_KEY_HANDLE key, void* padding, BYTE* hash, DWORD hash_size,
                                BYTE* signature, DWORD signature_size, DWORD* written, DWORD flags)>
      ncrypt_sign_hash;
  std::function<SECURITY_STATUS(NCRYPT_HANDLE handle)> ncrypt_free_object;
  std::function<BOOL(HCRYPTPROV provider, DWORD flags)> crypt_release_context;
};

// The operating system's own calls.
const KeyCalls& system_key_calls();

// The signature of `digest` with the key of the store's certificate whose DER is `certificate`.
Result<Bytes> sign_sha256_digest(const Bytes& certificate, const cms::Digest& digest,
                                 const KeyCalls& calls = system_key_calls());

// The legacy path: the key in `provider`'s container, reopened through the "Microsoft Enhanced RSA
// and AES Cryptographic Provider", signs `digest`.
Result<Bytes> sign_cryptoapi(const KeyProviderInfo& provider, const cms::Digest& digest);

}  // namespace certstore::cryptoapi
