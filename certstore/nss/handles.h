#pragma once

// Owners of the NSS objects that the store takes: each releases its object exactly once.

#include <cert.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <secmod.h>

#include <memory>

namespace certstore::nss {

template <typename T, void (*release)(T*)>
struct Release {
  void operator()(T* object) const { release(object); }
};

inline void destroy_certificate_list(CERTCertificateList* list) {
  CERT_DestroyCertificateList(list);
}
inline void free_port(char* text) { PORT_Free(text); }

using Certificate =
    std::unique_ptr<CERTCertificate, Release<CERTCertificate, CERT_DestroyCertificate>>;
using CertificateList = std::unique_ptr<CERTCertList, Release<CERTCertList, CERT_DestroyCertList>>;
// The DER certificates of a chain.
using ChainList =
    std::unique_ptr<CERTCertificateList, Release<CERTCertificateList, destroy_certificate_list>>;
using PrivateKey =
    std::unique_ptr<SECKEYPrivateKey, Release<SECKEYPrivateKey, SECKEY_DestroyPrivateKey>>;
using Slot = std::unique_ptr<PK11SlotInfo, Release<PK11SlotInfo, PK11_FreeSlot>>;
using SlotList = std::unique_ptr<PK11SlotList, Release<PK11SlotList, PK11_FreeSlotList>>;
using Module = std::unique_ptr<SECMODModule, Release<SECMODModule, SECMOD_DestroyModule>>;
using PortText = std::unique_ptr<char, Release<char, free_port>>;

// A SECItem whose data NSS allocated.
struct OwnedItem {
  SECItem item{siBuffer, nullptr, 0};
  OwnedItem() = default;
  OwnedItem(const OwnedItem&) = delete;
  OwnedItem& operator=(const OwnedItem&) = delete;
  ~OwnedItem() { SECITEM_FreeItem(&item, PR_FALSE); }
};

}  // namespace certstore::nss
