/*
 * Implements a strict DER reader and a small writer. Reader::next parses identifier, length and
 * content octets at position_ and refuses non-shortest and indefinite forms. It returns spans into
 * the buffer with an absolute offset of base_ plus position. The tagged next and expect_end add
 * messages that name the expected type, and inside gives a child Reader whose base is the
 * content's absolute offset. object_identifier_text builds each sub-identifier as decimal text so
 * arcs of any size survive. encode and encode_set write single-octet tags with shortest-form
 * lengths.
 */
#include "certstore/der.h"

#include <cstdio>

namespace certstore::der {
namespace {

// For example, {0x9f, 0x1f} gives "0x9f1f"; used to show an unexpected identifier.
std::string hex_octets(Span octets) {
  std::string text = "0x";
  for (auto octet : octets) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", octet);
    text += digits;
  }
  return text;
}

// Adds a base-128 digit to a decimal number held as text: text = text * 128 + digit. Sub-
// identifiers may exceed every integer type (UUID arcs under 2.25 are 128 bits long).
void multiply_add(std::string& decimal, unsigned factor, unsigned addend) {
  // Worked example: "1" with factor 128 and addend 3 gives 1*128+3 = 131. The digit becomes '1'
  // with carry 13, and the loop below prepends '3' and then '1', giving "131".
  unsigned carry = addend;
  for (auto digit = decimal.rbegin(); digit != decimal.rend(); ++digit) {
    unsigned value = static_cast<unsigned>(*digit - '0') * factor + carry;
    *digit = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  while (carry > 0) {
    decimal.insert(decimal.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// Subtracts a small number from a decimal number held as text that is at least that large.
std::string minus(std::string decimal, unsigned amount) {
  // Digit-by-digit borrow. Example: "85" minus 80: 5-0 = 5 with amount 8, then 8-8 = 0, giving
  // "05".
  for (auto digit = decimal.rbegin(); amount > 0 && digit != decimal.rend(); ++digit) {
    int value = (*digit - '0') - static_cast<int>(amount % 10);
    amount /= 10;
    if (value < 0) {
      value += 10;
      amount += 1;
    }
    *digit = static_cast<char>('0' + value);
  }
  // Leading zeros are stripped, and a result of all zeros becomes "0".
  auto first = decimal.find_first_not_of('0');
  return first == std::string::npos ? "0" : decimal.substr(first);
}

bool less_than(const std::string& decimal, unsigned value) {
  // The three-digit limit keeps stoul in range; any longer number is at least 100, so it is never
  // below 40 or 80.
  return decimal.size() <= 3 && std::stoul(decimal) < value;
}

void append_length(Bytes& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  Bytes octets;
  // Big-endian with no leading zero octet. For example, 0x1234 gives 0x82 0x12 0x34, and 0x80
  // gives 0x81 0x80.
  for (; length > 0; length >>= 8) octets.insert(octets.begin(), length & 0xff);
  out.push_back(static_cast<std::uint8_t>(0x80 | octets.size()));
  out.insert(out.end(), octets.begin(), octets.end());
}

}  // namespace

Result<Element> Reader::next() {
  const std::size_t start = position_;
  // Offsets in messages are absolute: base_ plus the element's start in this buffer.
  const std::string where = " at offset " + std::to_string(base_ + start);
  auto remaining = [&] { return data_.size() - position_; };
  auto tag_number = [&](const char* problem) {
    return fail("the tag number" + where + " is " + problem);
  };
  auto length_octets = [&](const char* problem) {
    return fail("the length of the element" + where + " is " + problem);
  };

  if (remaining() == 0) return fail("the data ends where an element should start" + where);
  std::uint8_t first = data_[position_++];
  // All five low bits set means the tag number follows in base-128 octets.
  if ((first & 0x1f) == 0x1f) {
    // High tag numbers: base-128 digits, the first of them not zero, the number at least 31.
    std::uint64_t number = 0;
    for (bool leading = true;; leading = false) {
      if (remaining() == 0) return tag_number("cut short");
      std::uint8_t digit = data_[position_++];
      if (leading && digit == 0x80) return tag_number("not in its shortest form");
      // Checked before shifting, so the number stays within 32 bits.
      if (number > (UINT32_MAX >> 7)) return tag_number("too large");
      number = (number << 7) | (digit & 0x7f);
      if ((digit & 0x80) == 0) break;
    }
    // For example, 0x9f 0x1e encodes 30, which fits in the first octet and is refused.
    if (number < 0x1f) return tag_number("not in its shortest form");
  }
  const std::size_t identifier_end = position_;

  if (remaining() == 0) return length_octets("cut short");
  std::uint8_t length_octet = data_[position_++];
  std::size_t length = length_octet;
  if (length_octet == 0x80)
    return fail("the element" + where + " has an indefinite length, which DER forbids");
  if (length_octet > 0x80) {
    std::size_t count = length_octet & 0x7f;
    // More than four length octets would allow lengths beyond 32 bits, so they are refused.
    if (count > 4) return length_octets("too large");
    if (remaining() < count) return length_octets("cut short");
    // A leading zero length octet means a shorter long form existed.
    if (data_[position_] == 0) return length_octets("not in its shortest form");
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data_[position_++];
    // The long form is allowed only when it is needed. For example, 0x81 0x05 is refused because 5
    // fits in the short form.
    if (length < 0x80) return length_octets("not in its shortest form");
  }
  if (remaining() < length) {
    return fail("the element" + where + " declares " + std::to_string(length) +
                " content bytes but only " + std::to_string(remaining()) + " follow");
  }
  const std::size_t content_start = position_;
  position_ += length;
  // The three spans are the identifier, the content, and the whole element; all point into the
  // caller's buffer.
  return Element{data_.subspan(start, identifier_end - start), data_.subspan(content_start, length),
                 data_.subspan(start, position_ - start), base_ + start};
}

Result<Element> Reader::next(std::uint8_t tag, std::string_view what) {
  const std::size_t at = offset();
  // Checked before next() so the message names the expected type instead of giving the generic
  // end-of-data message.
  if (at_end()) {
    return fail("expected " + std::string(what) + " at offset " + std::to_string(at) +
                ", found the end of the data");
  }
  auto element = next();
  if (!element) return element;
  if (!element->is(tag)) {
    return fail("expected " + std::string(what) + " at offset " + std::to_string(at) +
                ", found tag " + hex_octets(element->identifier));
  }
  return element;
}

Result<void> Reader::expect_end(std::string_view what) const {
  if (at_end()) return {};
  return fail("unexpected data at offset " + std::to_string(offset()) + " after " +
              std::string(what));
}

Reader inside(const Element& element) {
  // The child's base is the element's offset plus its header size, the encoding minus the content.
  // For example, a SEQUENCE at 0 with a two-octet header gives base 2.
  return Reader(element.content,
                element.offset + (element.encoding.size() - element.content.size()));
}

Result<std::string> object_identifier_text(const Element& element) {
  const std::string at = std::to_string(element.offset);
  if (!element.is(kObjectIdentifier)) {
    return fail("expected an OBJECT IDENTIFIER at offset " + at + ", found tag " +
                hex_octets(element.identifier));
  }
  if (element.content.empty()) return fail("the OBJECT IDENTIFIER at offset " + at + " is empty");
  // A last octet with its high bit set leaves the final sub-identifier unfinished.
  if ((element.content.back() & 0x80) != 0) {
    return fail("the OBJECT IDENTIFIER at offset " + at + " ends inside a sub-identifier");
  }
  std::string text;
  std::string sub = "0";
  bool starting = true;
  bool first = true;
  for (auto octet : element.content) {
    // A sub-identifier may not start with 0x80, which would be a padding zero digit.
    if (starting && octet == 0x80) {
      return fail("the OBJECT IDENTIFIER at offset " + at +
                  " has a sub-identifier not in its shortest form");
    }
    multiply_add(sub, 128, octet & 0x7f);
    // An octet without its high bit closes the sub-identifier in `sub`.
    starting = (octet & 0x80) == 0;
    if (!starting) continue;
    if (first) {
      // The first sub-identifier carries two arcs: 40 * first + second, the first arc at most 2.
      if (less_than(sub, 40)) {
        text = "0." + sub;
      } else if (less_than(sub, 80)) {
        text = "1." + minus(sub, 40);
      } else {
        text = "2." + minus(sub, 80);
      }
      first = false;
    } else {
      text += "." + sub;
    }
    // Not `sub = "0"`: at -O3 GCC 12 reports a false overlap (-Wrestrict) for that assignment.
    sub.assign(1, '0');
  }
  return text;
}

Bytes encode(std::uint8_t tag, Span content) {
  // The tag is written as a single identifier octet, so high tag numbers cannot be written here.
  Bytes out{tag};
  append_length(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes encode_set(const std::vector<Bytes>& elements) {
  Bytes content;
  // The encodings are written in the order given; DER order for a SET OF has to come from
  // sort_set_of beforehand.
  for (const auto& element : elements)
    content.insert(content.end(), element.begin(), element.end());
  return encode(kSet, content);
}

}  // namespace certstore::der
