#pragma once

// The certificate store on Linux: the user's NSS databases (Chromium's shared one and Firefox's
// profiles) and the PKCS #11 tokens they register or that p11-kit offers, opened read-only the
// first time they are needed and kept until `close`.
//
// Failure texts, beside those of the signed-attributes check (certstore/cms.h); {nss} is NSS's
// error name and sentence, e.g. "SEC_ERROR_BAD_PASSWORD (The security password entered is
// incorrect.)":
//   opening, on the first listing or signing, and then on every one after it:
//     "looking at {path} failed: {reason}"
//     "reading the Firefox profile list {path} failed: {reason}"
//     "initialising NSS failed: {nss}"
//     "opening the NSS database {folder} failed: {nss}"
//     "reading the PKCS #11 modules of the NSS database {folder} failed: {nss}"
//     "loading the PKCS #11 module {name} ({library}) failed: {nss}"
//   listing:
//     "listing the NSS certificates failed: {nss}"
//     "building the certificate chain failed: {nss}"
//   the trust store:
//     "listing the NSS certificates failed: {nss}"
//     "reading the system's trust anchors {path} failed: {reason}"
//   signing:
//     "listing the NSS certificates failed: {nss}"
//     "the certificate is no longer in the NSS databases or tokens"
//     "the PIN prompt for {token} was cancelled"
//     "opening the certificate's private key failed: {nss}"
//     "the certificate's private key is not an RSA key"
//     "NSS did not sign: {nss}"
//   after `close`:
//     "the certificate store is closed"
//   closing (a broken invariant, for the log):
//     "the certificate store is still in use"
//     "unloading the PKCS #11 module {name} failed: {nss}"
//     "closing the NSS database {token} failed: {nss}"
//     "shutting NSS down failed: {nss}"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "certstore/authorities.h"
#include "certstore/cms.h"
#include "certstore/identity.h"
#include "certstore/prompt.h"
#include "common/result.h"

namespace certstore::nss {

class Session;

struct Settings {
  std::filesystem::path home;              // the user's home folder
  std::filesystem::path p11_kit_proxy;     // loaded when it exists; empty: never
  Prompt* prompt = nullptr;                // asks for PINs while signing; outlives the store
  std::filesystem::path system_anchors{};  // the system's PEM bundle of trusted roots; empty: none
};

// The settings of the running user: $HOME (or the password database's home), p11-kit's proxy
// module and the system's bundle of trusted roots where Debian installs them.
Settings settings_for_user(Prompt* prompt);

class Store {
 public:
  explicit Store(Settings settings);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Every certificate with a private key, each with its chain, in a stable order (by the source
  // that holds it: Chromium's database, Firefox's profiles, the tokens; then by DER), duplicates
  // included. Never asks for a PIN: on a token that needs one first, a certificate counts as
  // having its key when NSS marks it as the user's (the token holds its public key).
  Result<std::vector<Identity>> identities();

  // Anchors: the certificates that NSS trusts to issue certificates for some purpose (websites,
  // e-mail and documents, code), then those of the system's bundle (a missing bundle adds none).
  // Certificates: the other issuing certificates of the databases and tokens. A certificate that
  // NSS explicitly distrusts is in neither list, not even when the bundle holds it. Duplicates
  // included.
  Result<Authorities> authorities();

  // The RSASSA-PKCS1-v1_5 signature (SHA-256, DigestInfo included), big-endian, of `digest` with
  // the private key of the certificate whose DER is exactly `certificate`. Asks for the token's
  // PIN when it needs one; signings wait for each other, so that one login serves them all.
  Result<Bytes> sign_sha256_digest(const Bytes& certificate, const cms::Digest& digest);

  // Waits up to `patience` for the operations under way, then shuts NSS down for the process.
  Result<void> close(std::chrono::milliseconds patience = std::chrono::seconds(5));

 private:
  Result<Session*> session();

  Settings settings_;
  std::shared_timed_mutex operations_;
  std::mutex opening_;
  std::optional<Result<std::unique_ptr<Session>>> opened_;
  bool closed_ = false;
  std::mutex signing_;
};

}  // namespace certstore::nss
