#pragma once

// Builds DER by hand in tests, so that fixtures can be exactly as right or as wrong as a case
// needs.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace certstore::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else if (content.size() < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(content.size())});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(content.size() >> 8),
                           static_cast<std::uint8_t>(content.size() & 0xff)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, join(parts)); }
// A SET with its elements in the order given, sorted or not.
inline Bytes set(std::initializer_list<Bytes> parts) { return tlv(0x31, join(parts)); }
inline Bytes octets(const Bytes& content) { return tlv(0x04, content); }
inline Bytes null() { return Bytes{0x05, 0x00}; }

inline Bytes oid(const std::string& dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t start = 0;
  for (;;) {
    auto dot = dotted.find('.', start);
    arcs.push_back(std::stoull(dotted.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  Bytes content;
  auto append = [&](std::uint64_t value) {
    Bytes digits{static_cast<std::uint8_t>(value & 0x7f)};
    for (value >>= 7; value > 0; value >>= 7) {
      digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
    }
    content.insert(content.end(), digits.begin(), digits.end());
  };
  append(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) append(arcs[i]);
  return tlv(0x06, content);
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace certstore::testing
