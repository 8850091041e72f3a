#pragma once

// The check of the CMS signed attributes that the page asks the host to sign: the host signs only
// a DER SET of exactly contentType (id-data), messageDigest (32 bytes) and signingCertificateV2
// naming, by its SHA-256 hash, the very certificate whose key signs.
//
// Failure texts, in the order the checks run (the first failure ends the check):
//   "the signed attributes are not a DER SET OF Attribute: " + the DER reader's text
//   "the signed attributes are not in DER order"
//   "expected the signed attributes contentType, messageDigest and signingCertificateV2, got "
//       + the attribute types in set order, dotted, joined with ", "
//   "attribute {oid} has {n} values, not 1"
//   "attribute {oid} has a malformed value: " + the DER reader's text
//   "the contentType attribute is {oid}, not id-data (1.2.840.113549.1.7.1)"
//   "the messageDigest attribute has {n} bytes, not a SHA-256 digest's 32"
//   "the signingCertificateV2 attribute names no certificate"
//   "the signingCertificateV2 hash algorithm is {oid}, not SHA-256"
//   "the signingCertificateV2 attribute names certificate {given}, not the signing certificate
//       {expected}" (both in lower-case hexadecimal)
//   "computing a SHA-256 digest failed" (OpenSSL could not hash)
// Our DER writer encodes every value that the reader accepted, so re-encoding cannot fail and has
// no message of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "certstore/der.h"
#include "common/result.h"

namespace certstore::cms {

using Bytes = der::Bytes;
using Digest = std::array<std::uint8_t, 32>;

struct Attribute {
  Bytes type;  // the OBJECT IDENTIFIER's encoding
  std::string type_text;
  std::vector<Bytes> values;  // each value's encoding, in DER order
};

// The values an attribute of the signed set may hold.
struct ObjectIdentifier {
  std::string text;
  static Result<ObjectIdentifier> decode(der::Span encoding);
};

struct OctetString {
  Bytes octets;
  static Result<OctetString> decode(der::Span encoding);
};

struct EssCertIdV2 {
  std::optional<std::string> hash_algorithm;  // absent means SHA-256
  Bytes cert_hash;
};

struct SigningCertificateV2 {
  std::vector<EssCertIdV2> certs;
  static Result<SigningCertificateV2> decode(der::Span encoding);
};

// Reads a DER SET OF Attribute, putting the attributes and each attribute's values into DER order.
Result<std::vector<Attribute>> decode_attributes(der::Span encoding);
Bytes encode_attributes(const std::vector<Attribute>& attributes);

// The attribute's single value, read as `Value`.
template <typename Value>
Result<Value> only_value(const Attribute& attribute);

// The SHA-256 digest of the signed attributes, once they have passed every check against the DER
// certificate whose key is to sign them.
Result<Digest> signed_attributes_digest(const Bytes& certificate, const Bytes& signed_attributes);

// Lower-case hexadecimal, two digits per byte, no separators.
std::string hex(der::Span bytes);

}  // namespace certstore::cms
