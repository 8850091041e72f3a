/*
 * Table-driven tests of the DER reader and writer. They cover accepted and refused identifier and
 * length encodings with their exact messages, and absolute offsets through inside. They also cover
 * OBJECT IDENTIFIER decoding, including a 128-bit arc, and refused malformed identifiers. Finally
 * they cover octet order, SET OF sorting with duplicate refusal, and shortest-form lengths in
 * encode.
 */
#include "certstore/der.h"

#include <gtest/gtest.h>

#include "certstore/testing/der_builder.h"

namespace certstore::der {
namespace {

using testing::Bytes;

struct ReadCase {
  const char* name;
  Bytes input;
  // When set, the exact message next() must return.
  const char* failure;  // nullptr: reads as one element
};

TEST(DerReader, RefusesWhatDerForbidsInIdentifierAndLengthOctets) {
  const ReadCase cases[] = {
      {"short length", {0x04, 0x01, 0xaa}, nullptr},
      {"long length", testing::octets(Bytes(200, 0)), nullptr},
      {"high tag number", {0x9f, 0x1f, 0x00}, nullptr},
      {"empty input", {}, "the data ends where an element should start at offset 0"},
      {"indefinite length",
       {0x30, 0x80, 0x00, 0x00},
       "the element at offset 0 has an indefinite length, which DER forbids"},
      {"long form for a short length",
       {0x04, 0x81, 0x05, 1, 2, 3, 4, 5},
       "the length of the element at offset 0 is not in its shortest form"},
      {"leading zero length octet",
       {0x04, 0x82, 0x00, 0x05, 1, 2, 3, 4, 5},
       "the length of the element at offset 0 is not in its shortest form"},
      {"five length octets",
       {0x04, 0x85, 1, 0, 0, 0, 0},
       "the length of the element at offset 0 is too large"},
      {"length octets cut short",
       {0x04, 0x82, 0x01},
       "the length of the element at offset 0 is cut short"},
      {"no length", {0x04}, "the length of the element at offset 0 is cut short"},
      {"content cut short",
       {0x04, 0x03, 1, 2},
       "the element at offset 0 declares 3 content bytes but only 2 follow"},
      {"high tag number for a low tag",
       {0x9f, 0x1e, 0x00},
       "the tag number at offset 0 is not in its shortest form"},
      {"high tag number with a leading zero digit",
       {0x9f, 0x80, 0x20, 0x00},
       "the tag number at offset 0 is not in its shortest form"},
      {"high tag number cut short", {0x9f, 0x81}, "the tag number at offset 0 is cut short"},
  };
  // A success must consume the whole input as one element; a failure is checked only by its
  // message.
  for (const auto& c : cases) {
    Reader reader(c.input);
    auto element = reader.next();
    if (c.failure == nullptr) {
      ASSERT_TRUE(element.ok()) << c.name << ": " << element.error();
      EXPECT_TRUE(reader.at_end()) << c.name;
      EXPECT_EQ(element->encoding.size(), c.input.size()) << c.name;
    } else {
      ASSERT_FALSE(element.ok()) << c.name;
      EXPECT_EQ(element.error(), c.failure) << c.name;
    }
  }
}

TEST(DerReader, NamesOffsetsWithinTheOutermostBuffer) {
  // SEQUENCE { OCTET STRING 'aa', INTEGER 1 } read as "an OCTET STRING, then an OCTET STRING".
  Bytes input = testing::seq({testing::octets({0xaa}), Bytes{0x02, 0x01, 0x01}});
  Reader outer(input);
  auto sequence = outer.next(kSequence, "a SEQUENCE");
  ASSERT_TRUE(sequence.ok());
  auto fields = inside(*sequence);
  ASSERT_TRUE(fields.next(kOctetString, "an OCTET STRING").ok());
  auto second = fields.next(kOctetString, "an OCTET STRING");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "expected an OCTET STRING at offset 5, found tag 0x02");

  // A fresh reader has read nothing, so any data at offset 0 is unexpected.
  auto end = Reader(input).expect_end("the SEQUENCE");
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error(), "unexpected data at offset 0 after the SEQUENCE");

  // Empty data triggers the tagged next's own end-of-data message.
  auto missing = Reader(Bytes{}).next(kSet, "a SET");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "expected a SET at offset 0, found the end of the data");
}

TEST(DerReader, WritesObjectIdentifiersInDottedForm) {
  // In the UUID case, 0x69 is 105 = 2*40+25. The remaining 19 octets carry 2+17*7+7 = 128
  // one-bits, that is, 2^128-1.
  const std::pair<Bytes, const char*> cases[] = {
      {testing::oid("1.2.840.113549.1.9.16.2.47"), "1.2.840.113549.1.9.16.2.47"},
      {testing::oid("2.16.840.1.101.3.4.2.1"), "2.16.840.1.101.3.4.2.1"},
      {testing::oid("0.9.2342"), "0.9.2342"},
      {testing::oid("2.999.1"), "2.999.1"},
      // A UUID arc: 2.25 followed by a 128-bit number.
      {{0x06, 0x14, 0x69, 0x83, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
       "2.25.340282366920938463463374607431768211455"},
  };
  for (const auto& [encoding, dotted] : cases) {
    auto element = Reader(encoding).next();
    ASSERT_TRUE(element.ok());
    auto text = object_identifier_text(*element);
    ASSERT_TRUE(text.ok()) << dotted << ": " << text.error();
    EXPECT_EQ(*text, dotted);
  }
}

TEST(DerReader, RefusesMalformedObjectIdentifiers) {
  // The cases are: no content; a final octet 0x86 with its continuation bit set; a sub-identifier
  // padded with 0x80; and an OCTET STRING tag instead of an OID.
  const std::pair<Bytes, const char*> cases[] = {
      {{0x06, 0x00}, "the OBJECT IDENTIFIER at offset 0 is empty"},
      {{0x06, 0x02, 0x2a, 0x86}, "the OBJECT IDENTIFIER at offset 0 ends inside a sub-identifier"},
      {{0x06, 0x03, 0x2a, 0x80, 0x01},
       "the OBJECT IDENTIFIER at offset 0 has a sub-identifier not in its shortest form"},
      {{0x04, 0x01, 0x2a}, "expected an OBJECT IDENTIFIER at offset 0, found tag 0x04"},
  };
  for (const auto& [encoding, failure] : cases) {
    // Each input is a well-formed element, so every failure comes from object_identifier_text.
    auto element = Reader(encoding).next();
    ASSERT_TRUE(element.ok());
    auto text = object_identifier_text(*element);
    ASSERT_FALSE(text.ok()) << failure;
    EXPECT_EQ(text.error(), failure);
  }
}

TEST(DerWriter, OrdersOctetStringsByFirstDifferenceThenLength) {
  struct Case {
    Bytes a;
    Bytes b;
    bool before;
  };
  // An empty string comes before any non-empty one as a proper prefix, and equal strings are not
  // before each other.
  const Case cases[] = {
      {{}, {}, false},
      {{}, {0x00}, true},
      {{0x00}, {}, false},
      {{0x01, 0x02}, {0x01, 0x02}, false},
      {{0x01, 0x02}, {0x01, 0x02, 0x00}, true},
      {{0x01, 0x03}, {0x01, 0x02, 0xff}, false},
      {{0x7f}, {0x80}, true},  // octets compare unsigned
      {{0xff, 0x00}, {0x01, 0xff}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(octets_before(c.a, c.b), c.before)
        << ::testing::PrintToString(c.a) << " before " << ::testing::PrintToString(c.b);
  }
}

TEST(DerWriter, SortsSetsAndWritesShortestLengths) {
  // Sorted by first octet, 0x02 comes first, then 04 01 01 before 04 01 02. The nine content bytes
  // give the header 0x31 0x09.
  std::vector<Bytes> elements = {{0x04, 0x01, 0x02}, {0x02, 0x01, 0x05}, {0x04, 0x01, 0x01}};
  auto self = [](const Bytes& b) -> const Bytes& { return b; };
  ASSERT_TRUE(sort_set_of(elements, self, 0).ok());
  EXPECT_EQ(encode_set(elements),
            (Bytes{0x31, 0x09, 0x02, 0x01, 0x05, 0x04, 0x01, 0x01, 0x04, 0x01, 0x02}));

  std::vector<Bytes> twins = {{0x05, 0x00}, {0x05, 0x00}};
  // The offset 7 only appears in the message; it is not checked against the data.
  auto refused = sort_set_of(twins, self, 7);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the SET OF at offset 7 holds two identical elements");

  // 0x7f bytes still take the short form, so the encoding is a two-octet header plus the content.
  EXPECT_EQ(encode(kOctetString, Bytes(0x7f, 0)).size(), 2u + 0x7f);
  EXPECT_EQ(encode(kOctetString, Bytes(0x80, 0))[1], 0x81);
  // 0x1234 needs two length octets, so the header is 0x82 followed by 0x12 0x34.
  auto long_one = encode(kOctetString, Bytes(0x1234, 0));
  EXPECT_EQ(Bytes(long_one.begin(), long_one.begin() + 4), (Bytes{0x04, 0x82, 0x12, 0x34}));
}

}  // namespace
}  // namespace certstore::der
