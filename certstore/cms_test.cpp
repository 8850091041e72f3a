/*
 * Tests signed_attributes_digest against hand-built DER. One table walks the checks in the order
 * they run: each case either passes, and its digest must then equal an OpenSSL SHA-256 of the same
 * bytes, or fails with its exact text. A second test feeds in the attributes the page builds,
 * taken from the golden files. A third pins down the hexadecimal form.
 */
#include "certstore/cms.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>

#include "certstore/testing/der_builder.h"

namespace certstore::cms {
namespace {

using namespace certstore::testing;

const std::string kContentType = "1.2.840.113549.1.9.3";
const std::string kMessageDigest = "1.2.840.113549.1.9.4";
// An attribute type the check does not allow, used to show that extra attributes fail.
const std::string kSigningTime = "1.2.840.113549.1.9.5";
const std::string kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
const std::string kIdData = "1.2.840.113549.1.7.1";
const std::string kSha256 = "2.16.840.1.101.3.4.2.1";

Bytes file(const std::string& relative) {
  return read_file(std::string(TESTDATA_DIR) + "/" + relative);
}

// Computed with OpenSSL directly, so the expected hashes do not come from the code under test.
Bytes sha256(const Bytes& data) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

// set() keeps the values in the order given, and the cases that expect "not in DER order" rely on
// this.
Bytes attribute(const std::string& type, std::initializer_list<Bytes> values) {
  return seq({oid(type), set(values)});
}

// The three attributes, each replaceable, for one signing certificate.
struct AttributeSet {
  Bytes content_type = attribute(kContentType, {oid(kIdData)});
  // Any 32 bytes pass, since only the messageDigest's length is checked.
  Bytes message_digest = attribute(kMessageDigest, {octets(Bytes(32, 0x5a))});
  Bytes signing_certificate;

  // The smallest accepted signingCertificateV2: one EssCertIdV2 holding only the certificate's
  // certHash, with no algorithm and no policies.
  explicit AttributeSet(const Bytes& certificate)
      : signing_certificate(
            attribute(kSigningCertificateV2, {seq({seq({seq({octets(sha256(certificate))})})})})) {}

  // Sorts the three encodings by their octets and wraps them in a SET, tag 0x31, giving the order
  // the check requires.
  Bytes in_der_order() const {
    std::vector<Bytes> sorted = {content_type, message_digest, signing_certificate};
    std::sort(sorted.begin(), sorted.end(), der::OctetOrder{});
    return tlv(0x31, join({sorted[0], sorted[1], sorted[2]}));
  }
};

// The value SEQUENCE holds the given fields: the SEQUENCE OF EssCertIdV2 first, then the policies
// or whatever else a case adds.
Bytes signing_certificate_value(std::initializer_list<Bytes> certs_then_policies) {
  return attribute(kSigningCertificateV2, {seq(certs_then_policies)});
}

struct Case {
  std::string name;
  Bytes signed_attributes;
  std::string failure;  // empty: passes
};

TEST(SignedAttributesCheck, RunsEveryCheckInOrder) {
  const Bytes signer = file("golden/signer.der");
  const Bytes other = file("pki/root.der");
  const Bytes hash = sha256(signer);
  const AttributeSet good(signer);
  // Tag 0x17 is a UTCTime. Its content is never parsed, because the check rejects the attribute's
  // type first.
  const Bytes signing_time = attribute(kSigningTime, {tlv(0x17, Bytes(13, '0'))});
  // Attributes sort by their lengths first: a short signingCertificateV2 keeps its place after
  // messageDigest only with policies that lengthen it.
  const Bytes policies = seq({octets(Bytes(100, 0))});
  // decode_ess_cert_id accepts any single element after certHash, so this content is never parsed.
  const Bytes issuer_serial = seq({seq({tlv(0xa4, seq({}))}), Bytes{0x02, 0x01, 0x07}});

  // Copies the good set, changes one attribute and sorts again, so each case fails only at the
  // check it aims at.
  auto with = [&](auto change) {
    AttributeSet parts = good;
    change(parts);
    return parts.in_der_order();
  };

  // Cases follow the check order. Offsets count from the start of the input: for "a byte after the
  // SET", the attributes take 26 + 49 + 57 = 132 bytes and the SET's long-form header takes 3, so
  // the extra byte sits at offset 135.
  const std::vector<Case> cases = {
      {"the three attributes in DER order", good.in_der_order(), ""},
      {"an explicit SHA-256 hash algorithm with NULL parameters", with([&](AttributeSet& p) {
         p.signing_certificate =
             signing_certificate_value({seq({seq({seq({oid(kSha256), null()}), octets(hash)})})});
       }),
       ""},
      {"an explicit SHA-256 hash algorithm without parameters", with([&](AttributeSet& p) {
         p.signing_certificate =
             signing_certificate_value({seq({seq({seq({oid(kSha256)}), octets(hash)})})});
       }),
       ""},
      {"issuerSerial, a second EssCertIdV2 and policies", with([&](AttributeSet& p) {
         // The SHA-1 second EssCertIdV2 and the policies pass, since only the first entry is
         // checked.
         p.signing_certificate = signing_certificate_value(
             {seq({seq({octets(hash), issuer_serial}),
                   seq({seq({oid("1.3.14.3.2.26")}), octets(Bytes(20, 1))})}),
              seq({seq({oid("1.2.3.4")})})});
       }),
       ""},

      {"not a SET", seq({good.content_type, good.message_digest, good.signing_certificate}),
       "the signed attributes are not a DER SET OF Attribute: expected a SET at offset 0, found "
       "tag 0x30"},
      {"a byte after the SET", join({good.in_der_order(), Bytes{0x00}}),
       "the signed attributes are not a DER SET OF Attribute: unexpected data at offset 135 after "
       "the SET"},
      {"an Attribute that is not a SEQUENCE", set({good.content_type, octets({1})}),
       "the signed attributes are not a DER SET OF Attribute: expected a SEQUENCE Attribute at "
       "offset 28, "
       "found tag 0x04"},
      {"an Attribute with a third field",
       set({seq({oid(kContentType), set({oid(kIdData)}), null()})}),
       "the signed attributes are not a DER SET OF Attribute: unexpected data at offset 28 after "
       "the attribute "
       "values"},
      {"an attribute twice", set({good.content_type, good.content_type}),
       "the signed attributes are not a DER SET OF Attribute: the SET OF at offset 0 holds two "
       "identical "
       "elements"},
      {"a length not in its shortest form", join({Bytes{0x31, 0x81, 0x1a}, good.content_type}),
       "the signed attributes are not a DER SET OF Attribute: the length of the element at offset "
       "0 is not in "
       "its shortest form"},

      {"messageDigest before contentType",
       set({good.message_digest, good.content_type, good.signing_certificate}),
       "the signed attributes are not in DER order"},
      {"a signing time after the three",
       set({good.content_type, good.message_digest, good.signing_certificate, signing_time}),
       "the signed attributes are not in DER order"},
      {"two contentType values out of order", with([](AttributeSet& p) {
         // These values decode, get sorted and then re-encode differently, so this case fails the
         // order check. The same two values already in DER order reach the value count instead.
         p.content_type = attribute(kContentType, {oid("1.2.840.113549.1.7.2"), oid(kIdData)});
       }),
       "the signed attributes are not in DER order"},

      {"a signing time in DER order",
       set({good.content_type, signing_time, good.message_digest, good.signing_certificate}),
       "expected the signed attributes contentType, messageDigest and signingCertificateV2, got "
       "1.2.840.113549.1.9.3, 1.2.840.113549.1.9.5, 1.2.840.113549.1.9.4, "
       "1.2.840.113549.1.9.16.2.47"},
      {"no messageDigest", set({good.content_type, good.signing_certificate}),
       "expected the signed attributes contentType, messageDigest and signingCertificateV2, got "
       "1.2.840.113549.1.9.3, 1.2.840.113549.1.9.16.2.47"},
      {"an empty set", set({}),
       "expected the signed attributes contentType, messageDigest and signingCertificateV2, got "},

      {"two contentType values", with([](AttributeSet& p) {
         p.content_type = attribute(kContentType, {oid(kIdData), oid("1.2.840.113549.1.7.2")});
       }),
       "attribute 1.2.840.113549.1.9.3 has 2 values, not 1"},
      {"no contentType value",
       with([](AttributeSet& p) { p.content_type = attribute(kContentType, {}); }),
       "attribute 1.2.840.113549.1.9.3 has 0 values, not 1"},
      {"a contentType that is not an OID",
       with([](AttributeSet& p) { p.content_type = attribute(kContentType, {octets({0x2a})}); }),
       "attribute 1.2.840.113549.1.9.3 has a malformed value: expected an OBJECT IDENTIFIER at "
       "offset 0, found "
       "tag 0x04"},
      {"a contentType of signedData", with([](AttributeSet& p) {
         p.content_type = attribute(kContentType, {oid("1.2.840.113549.1.7.2")});
       }),
       "the contentType attribute is 1.2.840.113549.1.7.2, not id-data (1.2.840.113549.1.7.1)"},

      {"a messageDigest that is an INTEGER", with([](AttributeSet& p) {
         p.message_digest = attribute(kMessageDigest, {tlv(0x02, Bytes(32, 1))});
       }),
       "attribute 1.2.840.113549.1.9.4 has a malformed value: expected an OCTET STRING at offset "
       "0, found tag "
       "0x02"},
      {"a SHA-1 sized message digest", with([](AttributeSet& p) {
         p.message_digest = attribute(kMessageDigest, {octets(Bytes(20, 1))});
       }),
       "the messageDigest attribute has 20 bytes, not a SHA-256 digest's 32"},

      {"no certificate", with([&](AttributeSet& p) {
         // The policies lengthen the attribute so that it still sorts after messageDigest and
         // reaches this check rather than the type list.
         p.signing_certificate = signing_certificate_value({seq({}), policies});
       }),
       "the signingCertificateV2 attribute names no certificate"},
      {"data after the policies", with([&](AttributeSet& p) {
         // The value's SEQUENCE header takes 2 bytes, the certs 38 and the empty policies 2, so
         // the NULL starts at offset 42.
         p.signing_certificate =
             signing_certificate_value({seq({seq({octets(hash)})}), seq({}), null()});
       }),
       "attribute 1.2.840.113549.1.9.16.2.47 has a malformed value: unexpected data at offset 42 "
       "after the "
       "SigningCertificateV2"},
      {"an EssCertIdV2 without certHash", with([&](AttributeSet& p) {
         // The value, certs and EssCertIdV2 headers take 2 bytes each, and the 13-byte
         // AlgorithmIdentifier follows, so the EssCertIdV2 ends at offset 19.
         p.signing_certificate =
             signing_certificate_value({seq({seq({seq({oid(kSha256)})})}), policies});
       }),
       "attribute 1.2.840.113549.1.9.16.2.47 has a malformed value: expected an OCTET STRING "
       "certHash at offset "
       "19, found the end of the data"},
      {"a SHA-1 hash algorithm", with([&](AttributeSet& p) {
         p.signing_certificate = signing_certificate_value(
             {seq({seq({seq({oid("1.3.14.3.2.26"), null()}), octets(hash)})})});
       }),
       "the signingCertificateV2 hash algorithm is 1.3.14.3.2.26, not SHA-256"},
      {"the hash of another certificate", AttributeSet(other).in_der_order(),
       ("the signingCertificateV2 attribute names certificate " + hex(sha256(other)) +
        ", not the signing certificate " + hex(hash))},
      {"a SHA-1 sized certHash", with([&](AttributeSet& p) {
         // The 20-byte hash decodes and then differs from the 32-byte digest, so the message shows
         // both.
         p.signing_certificate =
             signing_certificate_value({seq({seq({octets(Bytes(20, 0xab))})}), policies});
       }),
       ("the signingCertificateV2 attribute names certificate " + hex(Bytes(20, 0xab)) +
        ", not the signing certificate " + hex(hash))},
  };

  // ASSERT stops the whole test at the first case that goes the wrong way, and the case name tells
  // which one it was.
  for (const auto& c : cases) {
    auto digest = signed_attributes_digest(signer, c.signed_attributes);
    if (c.failure.empty()) {
      ASSERT_TRUE(digest.ok()) << c.name << ": " << digest.error();
      EXPECT_EQ(Bytes(digest->begin(), digest->end()), sha256(c.signed_attributes)) << c.name;
    } else {
      ASSERT_FALSE(digest.ok()) << c.name;
      EXPECT_EQ(digest.error(), c.failure) << c.name;
    }
  }
}

TEST(SignedAttributesCheck, PassesTheAttributesThatThePageBuilds) {
  const Bytes signer = file("golden/signer.der");
  const Bytes golden = file("golden/signed-attributes.der");
  // An empty read would fail the check for some other reason; this assertion makes that plain.
  ASSERT_FALSE(golden.empty());
  auto digest = signed_attributes_digest(signer, golden);
  ASSERT_TRUE(digest.ok()) << digest.error();
  EXPECT_EQ(Bytes(digest->begin(), digest->end()), sha256(golden));

  // The same bytes sent with another certificate name the wrong one.
  auto other = signed_attributes_digest(file("pki/document-signing.der"), golden);
  // With the same bytes and another certificate, the hash the attributes name is still the golden
  // signer's.
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().starts_with("the signingCertificateV2 attribute names certificate " +
                                        hex(sha256(signer))))
      << other.error();
}

TEST(SignedAttributesCheck, WritesLowerCaseHexadecimal) {
  EXPECT_EQ(hex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(hex(Bytes{}), "");
}

}  // namespace
}  // namespace certstore::cms
