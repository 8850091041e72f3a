/*
 * Checks the CMS signed attributes before the host signs their digest, and holds the DER decoders
 * that check needs. decode_attributes reads the SET OF Attribute and sorts each attribute's
 * values, then the attributes, into DER order. signed_attributes_digest re-encodes that result and
 * requires the exact input bytes back, so any input not already in that order fails. It then
 * requires exactly contentType, messageDigest and signingCertificateV2, reads each single value
 * through only_value, and compares the first EssCertIdV2's hash with the signing certificate's
 * SHA-256 before it hashes the input.
 */
#include "certstore/cms.h"

#include <algorithm>

#include "certstore/sha256.h"

namespace certstore::cms {
namespace {

constexpr const char* kContentType = "1.2.840.113549.1.9.3";
constexpr const char* kMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr const char* kIdData = "1.2.840.113549.1.7.1";
constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";

// Turns a failed certstore::sha256 into a Result carrying the one failure text the header lists
// for it.
Result<Digest> sha256(der::Span bytes) {
  auto digest = certstore::sha256(bytes);
  if (!digest) return fail("computing a SHA-256 digest failed");
  return *digest;
}

// An Attribute is exactly two fields, and a third fails at expect_end. Each value is kept as its
// whole encoding. sort_set_of reorders these in place by their octets, so the Attribute holds its
// values in DER order whatever order the input had. A failure from the sort ends the decode and
// reports the SET's offset.
Result<Attribute> decode_attribute(const der::Element& element) {
  auto fields = der::inside(element);
  auto type = fields.next(der::kObjectIdentifier, "an OBJECT IDENTIFIER");
  RETURN_IF_FAILED(type);
  auto type_text = der::object_identifier_text(*type);
  RETURN_IF_FAILED(type_text);
  auto values = fields.next(der::kSet, "a SET of attribute values");
  RETURN_IF_FAILED(values);
  RETURN_IF_FAILED(fields.expect_end("the attribute values"));

  std::vector<Bytes> encodings;
  for (auto reader = der::inside(*values); !reader.at_end();) {
    auto value = reader.next();
    RETURN_IF_FAILED(value);
    encodings.emplace_back(value->encoding.begin(), value->encoding.end());
  }
  auto sorted = der::sort_set_of(
      encodings, [](const Bytes& value) -> const Bytes& { return value; }, values->offset);
  RETURN_IF_FAILED(sorted);
  return Attribute{Bytes(type->encoding.begin(), type->encoding.end()), std::move(*type_text),
                   std::move(encodings)};
}

// Rebuilds the Attribute's SEQUENCE from the stored type encoding and the value encodings, which
// decode_attribute already put in DER order.
Bytes encode_attribute(const Attribute& attribute) {
  Bytes content = attribute.type;
  auto values = der::encode_set(attribute.values);
  content.insert(content.end(), values.begin(), values.end());
  return der::encode(der::kSequence, content);
}

// The AlgorithmIdentifier is optional, so an absent one leaves hash_algorithm empty. The certHash
// OCTET STRING is required.
Result<EssCertIdV2> decode_ess_cert_id(const der::Element& element) {
  auto fields = der::inside(element);
  EssCertIdV2 id;
  if (!fields.at_end()) {
    auto first = fields.next();
    RETURN_IF_FAILED(first);
    if (first->is(der::kSequence)) {
      // The hash algorithm's parameters, if any, are not looked at.
      auto algorithm_fields = der::inside(*first);
      auto algorithm = algorithm_fields.next(der::kObjectIdentifier, "an OBJECT IDENTIFIER");
      RETURN_IF_FAILED(algorithm);
      auto text = der::object_identifier_text(*algorithm);
      RETURN_IF_FAILED(text);
      // A second parameters element fails the expect_end just below.
      if (!algorithm_fields.at_end()) {
        RETURN_IF_FAILED(algorithm_fields.next());
      }
      if (auto end = algorithm_fields.expect_end("the AlgorithmIdentifier"); !end)
        return fail(end.error());
      id.hash_algorithm = std::move(*text);
    } else {
      // The first element was not an AlgorithmIdentifier, so the reader starts over and reads that
      // element again as the certHash.
      fields = der::inside(element);
    }
  }
  auto hash = fields.next(der::kOctetString, "an OCTET STRING certHash");
  RETURN_IF_FAILED(hash);
  id.cert_hash.assign(hash->content.begin(), hash->content.end());
  // issuerSerial is taken as it comes.
  if (!fields.at_end()) {
    RETURN_IF_FAILED(fields.next());
  }
  // Any element after certHash and issuerSerial fails here.
  RETURN_IF_FAILED(fields.expect_end("the EssCertIdV2"));
  return id;
}

std::string attribute_failure(const Attribute& attribute, const std::string& reason) {
  return "attribute " + attribute.type_text + " has a malformed value: " + reason;
}

}  // namespace

// The value must be one OBJECT IDENTIFIER with nothing after it, and the result is its dotted
// text.
Result<ObjectIdentifier> ObjectIdentifier::decode(der::Span encoding) {
  der::Reader reader(encoding);
  auto element = reader.next(der::kObjectIdentifier, "an OBJECT IDENTIFIER");
  RETURN_IF_FAILED(element);
  RETURN_IF_FAILED(reader.expect_end("the OBJECT IDENTIFIER"));
  auto text = der::object_identifier_text(*element);
  RETURN_IF_FAILED(text);
  return ObjectIdentifier{std::move(*text)};
}

Result<OctetString> OctetString::decode(der::Span encoding) {
  der::Reader reader(encoding);
  auto element = reader.next(der::kOctetString, "an OCTET STRING");
  RETURN_IF_FAILED(element);
  RETURN_IF_FAILED(reader.expect_end("the OCTET STRING"));
  return OctetString{Bytes(element->content.begin(), element->content.end())};
}

// Each entry must itself be a SEQUENCE, and entries keep their input order. An empty list decodes
// here; signed_attributes_digest refuses it.
Result<SigningCertificateV2> SigningCertificateV2::decode(der::Span encoding) {
  der::Reader reader(encoding);
  auto outer = reader.next(der::kSequence, "a SEQUENCE SigningCertificateV2");
  RETURN_IF_FAILED(outer);
  RETURN_IF_FAILED(reader.expect_end("the SigningCertificateV2"));

  auto fields = der::inside(*outer);
  auto certs = fields.next(der::kSequence, "a SEQUENCE OF EssCertIdV2");
  RETURN_IF_FAILED(certs);
  // The policies are taken as they come.
  if (!fields.at_end()) {
    RETURN_IF_FAILED(fields.next());
  }
  RETURN_IF_FAILED(fields.expect_end("the SigningCertificateV2"));

  SigningCertificateV2 value;
  for (auto entries = der::inside(*certs); !entries.at_end();) {
    auto entry = entries.next(der::kSequence, "a SEQUENCE EssCertIdV2");
    RETURN_IF_FAILED(entry);
    auto id = decode_ess_cert_id(*entry);
    RETURN_IF_FAILED(id);
    value.certs.push_back(std::move(*id));
  }
  return value;
}

// The input must be a single SET with nothing after it, and each element must be a SEQUENCE. The
// test's "an attribute twice" case expects two identical attributes to fail the sort.
Result<std::vector<Attribute>> decode_attributes(der::Span encoding) {
  der::Reader reader(encoding);
  auto set = reader.next(der::kSet, "a SET");
  RETURN_IF_FAILED(set);
  RETURN_IF_FAILED(reader.expect_end("the SET"));

  std::vector<Attribute> attributes;
  for (auto elements = der::inside(*set); !elements.at_end();) {
    auto element = elements.next(der::kSequence, "a SEQUENCE Attribute");
    RETURN_IF_FAILED(element);
    auto attribute = decode_attribute(*element);
    RETURN_IF_FAILED(attribute);
    attributes.push_back(std::move(*attribute));
  }

  // With each attribute's values in order, its encoding is the one the writer will produce.
  auto sorted = der::sort_set_of(attributes, encode_attribute, set->offset);
  RETURN_IF_FAILED(sorted);
  return attributes;
}

Bytes encode_attributes(const std::vector<Attribute>& attributes) {
  std::vector<Bytes> encodings;
  for (const auto& attribute : attributes) encodings.push_back(encode_attribute(attribute));
  return der::encode_set(encodings);
}

// Fails on any count but one and names the count. A decode failure is prefixed with the
// attribute's dotted type.
template <typename Value>
Result<Value> only_value(const Attribute& attribute) {
  if (attribute.values.size() != 1) {
    return fail("attribute " + attribute.type_text + " has " +
                std::to_string(attribute.values.size()) + " values, not 1");
  }
  auto value = Value::decode(attribute.values.front());
  if (!value) return fail(attribute_failure(attribute, value.error()));
  return value;
}

// The template is defined only here, so these three are the Value types that other files can use.
template Result<ObjectIdentifier> only_value(const Attribute&);
template Result<OctetString> only_value(const Attribute&);
template Result<SigningCertificateV2> only_value(const Attribute&);

Result<Digest> signed_attributes_digest(const Bytes& certificate, const Bytes& signed_attributes) {
  auto attributes = decode_attributes(signed_attributes);
  if (!attributes)
    return fail("the signed attributes are not a DER SET OF Attribute: " + attributes.error());
  // decode_attributes sorted what it read, so out-of-order bytes re-encode differently. For
  // example, messageDigest sent before contentType decodes, is moved back into place, and then
  // fails here.
  if (encode_attributes(*attributes) != signed_attributes)
    return fail("the signed attributes are not in DER order");

  std::string types;
  for (const auto& attribute : *attributes)
    types += (types.empty() ? "" : ", ") + attribute.type_text;
  // The types are joined in set order and matched as one string. An extra attribute, a missing one
  // or another order therefore fails, and an empty set ends the message after "got ". Past this
  // point, indices 0, 1 and 2 are the three attributes.
  if (types != std::string(kContentType) + ", " + kMessageDigest + ", " + kSigningCertificateV2) {
    return fail(
        "expected the signed attributes contentType, messageDigest and signingCertificateV2, got " +
        types);
  }

  auto content_type = only_value<ObjectIdentifier>((*attributes)[0]);
  RETURN_IF_FAILED(content_type);
  if (content_type->text != kIdData) {
    return fail("the contentType attribute is " + content_type->text + ", not id-data (" + kIdData +
                ")");
  }

  auto message_digest = only_value<OctetString>((*attributes)[1]);
  RETURN_IF_FAILED(message_digest);
  // Only the length is checked here.
  if (message_digest->octets.size() != 32) {
    return fail("the messageDigest attribute has " + std::to_string(message_digest->octets.size()) +
                " bytes, not a SHA-256 digest's 32");
  }

  auto signing_certificate = only_value<SigningCertificateV2>((*attributes)[2]);
  RETURN_IF_FAILED(signing_certificate);
  if (signing_certificate->certs.empty())
    return fail("the signingCertificateV2 attribute names no certificate");
  // Only the first EssCertIdV2 is checked, and an absent algorithm counts as SHA-256.
  const auto& first = signing_certificate->certs.front();
  if (first.hash_algorithm && *first.hash_algorithm != kSha256) {
    return fail("the signingCertificateV2 hash algorithm is " + *first.hash_algorithm +
                ", not SHA-256");
  }
  auto expected = sha256(certificate);
  RETURN_IF_FAILED(expected);
  // Comparing both ranges also compares lengths, so a 20-byte certHash simply differs from the
  // 32-byte digest.
  if (!std::equal(first.cert_hash.begin(), first.cert_hash.end(), expected->begin(),
                  expected->end())) {
    return fail("the signingCertificateV2 attribute names certificate " + hex(first.cert_hash) +
                ", not the signing certificate " + hex(*expected));
  }

  // Hashes the input bytes, which the check above showed to equal their re-encoding.
  return sha256(signed_attributes);
}

// Writes each byte's high nibble, then its low one: 0xa0 gives "a0".
std::string hex(der::Span bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace certstore::cms
