#pragma once

// A small strict DER reader and writer: enough to take the signed attributes of a signature apart
// and put them together again byte for byte. Every failure names the offset at fault, counted
// from the start of the outermost buffer being read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace certstore::der {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// Identifier octets of the universal types read here; DER fixes whether each is constructed.
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;

struct Element {
  Span identifier;  // the identifier octets
  Span content;
  Span encoding;  // identifier, length and content octets
  std::size_t offset = 0;

  bool is(std::uint8_t tag) const { return identifier.size() == 1 && identifier[0] == tag; }
};

// Reads one element after the other from a buffer, refusing every encoding that DER forbids in
// identifier and length octets: indefinite lengths, lengths and tag numbers not in their shortest
// form, contents that run past the end of the buffer.
class Reader {
 public:
  explicit Reader(Span data, std::size_t base_offset = 0) : data_(data), base_(base_offset) {}

  bool at_end() const { return position_ == data_.size(); }
  std::size_t offset() const { return base_ + position_; }

  Result<Element> next();
  // The next element, which must carry `tag`; `what` names the expected type, e.g. "a SET".
  Result<Element> next(std::uint8_t tag, std::string_view what);
  // Nothing may follow the elements read so far; `what` names the enclosing structure.
  Result<void> expect_end(std::string_view what) const;

 private:
  Span data_;
  std::size_t base_;
  std::size_t position_ = 0;
};

// A reader over an element's content, with offsets still counted from the outermost buffer.
Reader inside(const Element& element);

// Checks an OBJECT IDENTIFIER element and writes its value in dotted decimal form.
Result<std::string> object_identifier_text(const Element& element);

// Octet-string order: the first differing octet decides, and a proper prefix comes first. Written
// out instead of comparing vectors, whose inlined memcmp GCC 12 misreads at -O3 as reading past
// the end of an object.
inline bool octets_before(Span a, Span b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

struct OctetOrder {
  bool operator()(Span a, Span b) const { return octets_before(a, b); }
};

// Puts the elements of a SET OF into DER order: ascending by their encodings compared as octet
// strings. Two identical elements are refused, naming the SET at `offset`.
template <typename Element, typename EncodingOf>
Result<void> sort_set_of(std::vector<Element>& elements, EncodingOf encoding_of,
                         std::size_t offset) {
  auto before = [&](const Element& a, const Element& b) {
    return octets_before(encoding_of(a), encoding_of(b));
  };
  auto same = [&](const Element& a, const Element& b) { return encoding_of(a) == encoding_of(b); };
  std::sort(elements.begin(), elements.end(), before);
  if (std::adjacent_find(elements.begin(), elements.end(), same) != elements.end()) {
    return fail("the SET OF at offset " + std::to_string(offset) + " holds two identical elements");
  }
  return {};
}

// One element with a single-octet identifier and a length in its shortest form.
Bytes encode(std::uint8_t tag, Span content);
// A SET whose content is the given encodings, one after the other.
Bytes encode_set(const std::vector<Bytes>& elements);

}  // namespace certstore::der
