#include "certstore/nss/store.h"

#include <cert.h>
// cert.h first: certdb.h builds on its types.
#include <certdb.h>
#include <cryptohi.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>

#include "certstore/nss/errors.h"
#include "certstore/nss/handles.h"
#include "certstore/nss/password.h"
#include "certstore/nss/session.h"
#include "certstore/pem.h"

namespace certstore::nss {
namespace {

Bytes der_of(const SECItem& item) { return Bytes(item.data, item.data + item.len); }

bool der_equals(const SECItem& item, const Bytes& der) {
  return item.len == der.size() && std::equal(der.begin(), der.end(), item.data);
}

// Whether the certificate's private key is there, found without asking for any PIN.
bool has_private_key(CERTCertificate* certificate) {
  SlotList slots(PK11_GetAllSlotsForCert(certificate, nullptr));
  if (slots) {
    for (auto* entry = PK11_GetFirstSafe(slots.get()); entry != nullptr;
         entry = PK11_GetNextSafe(slots.get(), entry, PR_FALSE)) {
      // Private keys stay hidden until the PIN is given; NSS listed the certificate as the
      // user's because the token holds its public key.
      if (PK11_NeedLogin(entry->slot) && !PK11_IsLoggedIn(entry->slot, nullptr)) {
        PK11_FreeSlotListElement(slots.get(), entry);
        return true;
      }
    }
  }
  // Finds keys by the certificate's object id on its token, which on smart cards is often not
  // the hash of the modulus that PK11_KeyForCertExists looks for.
  PasswordContext refuse;
  PrivateKey key(PK11_FindKeyByAnyCert(certificate, &refuse));
  return key != nullptr;
}

Result<CertificateList> user_certificates() {
  PasswordContext refuse;
  CertificateList certificates(PK11_ListCerts(PK11CertListUser, &refuse));
  if (!certificates) return fail("listing the NSS certificates failed: " + last_error_text());
  return certificates;
}

// Trusted to issue certificates for websites, e-mail and documents, or code.
bool is_trusted_issuer(const CERTCertTrust& trust) {
  return ((trust.sslFlags | trust.emailFlags | trust.objectSigningFlags) & CERTDB_TRUSTED_CA) != 0;
}

// Marked as a certificate that no chain may go through and that is trusted for nothing: how NSS
// records a distrusted authority.
bool is_distrusted(const CERTCertTrust& trust) {
  const unsigned flags = trust.sslFlags | trust.emailFlags | trust.objectSigningFlags;
  return (flags & CERTDB_TERMINAL_RECORD) != 0 &&
         (flags & (CERTDB_TRUSTED | CERTDB_TRUSTED_CA | CERTDB_TRUSTED_CLIENT_CA)) == 0;
}

Result<std::vector<Bytes>> system_anchors(const std::filesystem::path& bundle) {
  std::error_code error;
  // A system without the bundle simply has no anchors of its own.
  if (bundle.empty() || (!std::filesystem::exists(bundle, error) && !error)) {
    return std::vector<Bytes>{};
  }
  const std::string failed = "reading the system's trust anchors " + bundle.string() + " failed: ";
  std::ifstream in(bundle, std::ios::binary);
  if (!in) return fail(failed + "the file cannot be opened");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return fail(failed + "the file cannot be read");
  auto certificates = pem_certificates(text);
  if (!certificates) return fail(failed + certificates.error());
  return certificates;
}

// Orders DER certificates by their bytes. Compared as text rather than through the vectors' own
// ordering, which GCC 12 at -O3 wrongly reports as reading past any object.
struct DerOrder {
  bool operator()(const Bytes& a, const Bytes& b) const {
    auto text = [](const Bytes& bytes) {
      return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    return text(a) < text(b);
  }
};

}  // namespace

Settings settings_for_user(Prompt* prompt) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : "";
  }
  return Settings{home, VELLUMARK_P11_KIT_PROXY, prompt, VELLUMARK_SYSTEM_ANCHORS};
}

Store::Store(Settings settings) : settings_(std::move(settings)) {}

Store::~Store() { (void)close(); }

Result<Session*> Store::session() {
  std::lock_guard lock(opening_);
  if (!opened_) {
    auto locations = find_locations(settings_.home, settings_.p11_kit_proxy);
    if (!locations) {
      opened_.emplace(fail(locations.error()));
    } else {
      opened_.emplace(Session::open(*locations));
    }
  }
  if (!opened_->ok()) return fail(opened_->error());
  return opened_->value().get();
}

Result<std::vector<Identity>> Store::identities() {
  std::shared_lock operation(operations_);
  if (closed_) return fail("the certificate store is closed");
  auto opened = session();
  RETURN_IF_FAILED(opened);

  auto certificates = user_certificates();
  RETURN_IF_FAILED(certificates);
  struct Listed {
    std::size_t rank;
    Identity identity;
  };
  std::vector<Listed> listed;
  for (auto* node = CERT_LIST_HEAD(certificates->get()); !CERT_LIST_END(node, certificates->get());
       node = CERT_LIST_NEXT(node)) {
    if (!has_private_key(node->cert)) continue;
    // Issuers are looked up in every open database and token, never fetched; a missing one ends
    // the chain there.
    ChainList chain(CERT_CertChainFromCert(node->cert, certUsageEmailSigner, PR_TRUE));
    if (!chain) return fail("building the certificate chain failed: " + last_error_text());
    Identity identity;
    for (int i = 0; i < chain->len; ++i) identity.chain.push_back(der_of(chain->certs[i]));
    listed.push_back({(*opened)->rank(node->cert), std::move(identity)});
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.identity.chain[0] < b.identity.chain[0];
  });
  std::vector<Identity> identities;
  for (auto& entry : listed) identities.push_back(std::move(entry.identity));
  return identities;
}

Result<Authorities> Store::authorities() {
  std::shared_lock operation(operations_);
  if (closed_) return fail("the certificate store is closed");
  RETURN_IF_FAILED(session());

  Authorities found;
  std::set<Bytes, DerOrder> distrusted;
  {
    PasswordContext refuse;
    CertificateList certificates(PK11_ListCerts(PK11CertListUnique, &refuse));
    if (!certificates) return fail("listing the NSS certificates failed: " + last_error_text());
    for (auto* node = CERT_LIST_HEAD(certificates.get()); !CERT_LIST_END(node, certificates.get());
         node = CERT_LIST_NEXT(node)) {
      CERTCertTrust trust{};
      const bool has_trust = CERT_GetCertTrust(node->cert, &trust) == SECSuccess;
      if (has_trust && is_trusted_issuer(trust)) {
        found.anchors.push_back(der_of(node->cert->derCert));
      } else if (has_trust && is_distrusted(trust)) {
        distrusted.insert(der_of(node->cert->derCert));
      } else if (CERT_IsCACert(node->cert, nullptr)) {
        found.certificates.push_back(der_of(node->cert->derCert));
      }
    }
  }
  // NSS lists in no particular order; answers should not change from one call to the next.
  std::sort(found.anchors.begin(), found.anchors.end(), DerOrder());
  std::sort(found.certificates.begin(), found.certificates.end(), DerOrder());

  auto bundle = system_anchors(settings_.system_anchors);
  RETURN_IF_FAILED(bundle);
  for (auto& anchor : *bundle) {
    if (!distrusted.contains(anchor)) found.anchors.push_back(std::move(anchor));
  }
  return found;
}

Result<Bytes> Store::sign_sha256_digest(const Bytes& certificate, const cms::Digest& digest) {
  std::shared_lock operation(operations_);
  if (closed_) return fail("the certificate store is closed");
  auto opened = session();
  RETURN_IF_FAILED(opened);

  Certificate found;
  {
    auto certificates = user_certificates();
    RETURN_IF_FAILED(certificates);
    for (auto* node = CERT_LIST_HEAD(certificates->get());
         !CERT_LIST_END(node, certificates->get()); node = CERT_LIST_NEXT(node)) {
      if (der_equals(node->cert->derCert, certificate)) {
        found.reset(CERT_DupCertificate(node->cert));
        break;
      }
    }
  }
  if (!found) return fail("the certificate is no longer in the NSS databases or tokens");

  // One signing at a time: the first logs in to the token, the ones waiting then need no PIN.
  std::lock_guard signing(signing_);
  PasswordContext ask{settings_.prompt, std::nullopt};
  PORT_SetError(0);
  PrivateKey key(PK11_FindKeyByAnyCert(found.get(), &ask));
  if (ask.cancelled_token)
    return fail("the PIN prompt for " + *ask.cancelled_token + " was cancelled");
  if (!key) return fail("opening the certificate's private key failed: " + last_error_text());
  if (SECKEY_GetPrivateKeyType(key.get()) != rsaKey) {
    return fail("the certificate's private key is not an RSA key");
  }

  SECItem digest_item{siBuffer, const_cast<unsigned char*>(digest.data()),
                      static_cast<unsigned int>(digest.size())};
  OwnedItem signature;
  // Keys that want their PIN for every use ask again here, through the same context.
  SECStatus status = SGN_Digest(key.get(), SEC_OID_SHA256, &signature.item, &digest_item);
  if (ask.cancelled_token)
    return fail("the PIN prompt for " + *ask.cancelled_token + " was cancelled");
  if (status != SECSuccess) return fail("NSS did not sign: " + last_error_text());
  return der_of(signature.item);
}

Result<void> Store::close(std::chrono::milliseconds patience) {
  std::unique_lock operations(operations_, std::defer_lock);
  if (!operations.try_lock_for(patience)) return fail("the certificate store is still in use");
  if (closed_) return {};
  closed_ = true;
  std::lock_guard lock(opening_);
  if (!opened_ || !opened_->ok()) return {};
  auto closed = opened_->value()->close();
  opened_.reset();
  return closed;
}

}  // namespace certstore::nss
