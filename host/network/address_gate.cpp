/*
 * Classifies a socket address as public unicast or as a named non-public kind, and turns that into
 * a pass or a refusal. IPv4 addresses are matched in host byte order against a table of blocks,
 * where the first match wins. IPv6 addresses are matched by byte prefix, and the three IPv6 forms
 * that carry an IPv4 address are unwrapped and classified as that IPv4 address. check refuses
 * other families before classifying, then passes public unicast addresses, and loopback ones only
 * when the rules allow it.
 */
#include "host/network/address_gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace address_gate {
namespace {

// A block is base/prefix. base must have zero bits past the prefix, because kind_of_v4 compares
// the masked address with it as it stands.
struct Range4 {
  std::uint32_t base;
  int prefix;
  std::string_view description;
};

// Packs four octets most significant first, e.g. v4(172, 16, 0, 0) is 0xAC100000, the same order
// that ntohl gives for a received address.
constexpr std::uint32_t v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

// Shared descriptions are compared by value: non_public sets the loopback flag for exactly
// kLoopback's text.
constexpr std::string_view kLoopback = "a loopback address";
constexpr std::string_view kPrivate = "a private address";
constexpr std::string_view kLinkLocal = "a link-local address";
constexpr std::string_view kSpecial = "a special-purpose address";
constexpr std::string_view kDocumentation = "a documentation address";
constexpr std::string_view kMulticast = "a multicast address";
constexpr std::string_view kReserved = "a reserved address";
constexpr std::string_view kUnspecified = "the unspecified address";

// Every IPv4 block that is not public unicast (IANA's special-purpose registry), the narrower
// blocks before the wider ones that hold them.
constexpr std::array<Range4, 17> kNonPublic4 = {{
    {v4(0, 0, 0, 0), 32, kUnspecified},
    {v4(0, 0, 0, 0), 8, "an address of this network (0.0.0.0/8)"},
    {v4(10, 0, 0, 0), 8, kPrivate},
    {v4(100, 64, 0, 0), 10, "a shared address of a carrier-grade NAT"},
    {v4(127, 0, 0, 0), 8, kLoopback},
    {v4(169, 254, 0, 0), 16, kLinkLocal},
    {v4(172, 16, 0, 0), 12, kPrivate},
    {v4(192, 0, 0, 0), 24, kSpecial},
    {v4(192, 0, 2, 0), 24, kDocumentation},
    {v4(192, 88, 99, 0), 24, kSpecial},
    {v4(192, 168, 0, 0), 16, kPrivate},
    {v4(198, 18, 0, 0), 15, "a benchmarking address"},
    {v4(198, 51, 100, 0), 24, kDocumentation},
    {v4(203, 0, 113, 0), 24, kDocumentation},
    {v4(224, 0, 0, 0), 4, kMulticast},
    {v4(255, 255, 255, 255), 32, "the broadcast address"},
    {v4(240, 0, 0, 0), 4, kReserved},
}};

Kind public_address() { return {true, false, {}}; }
Kind non_public(std::string_view description) {
  return {false, description == kLoopback, std::string(description)};
}

Kind kind_of_v4(std::uint32_t address) {
  for (const auto& range : kNonPublic4) {
    const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.base) return non_public(range.description);
  }
  return public_address();
}

using Bytes16 = std::array<std::uint8_t, 16>;

// Whether the first `bits` bits of the address are those of `prefix`, which holds at least as many.
bool starts_with(const Bytes16& address, std::initializer_list<std::uint8_t> prefix, int bits) {
  std::size_t i = 0;
  for (std::uint8_t byte : prefix) {
    const int remaining = bits - static_cast<int>(i) * 8;
    if (remaining <= 0) break;
    // A partial last byte keeps only its high bits: 7 bits give mask 0xFE, so the 0xfd of fd12::
    // matches the 0xfc of fc00::/7.
    const std::uint8_t mask =
        remaining >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - remaining));
    if ((address[i] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

std::uint32_t v4_at(const Bytes16& address, std::size_t offset) {
  return v4(address[offset], address[offset + 1], address[offset + 2], address[offset + 3]);
}

// An IPv6 form of an IPv4 address is what the IPv4 address is; the form is named beside it.
Kind carried(std::uint32_t address, std::string_view form) {
  Kind kind = kind_of_v4(address);
  if (kind.public_unicast) return kind;
  // htonl undoes the host-order packing, since inet_ntop expects the address in network order.
  in_addr inner{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &inner, text, sizeof text);
  kind.description += " (" + std::string(text) + " in " + std::string(form) + " form)";
  return kind;
}

Kind kind_of_v6(const Bytes16& address) {
  constexpr Bytes16 kZero{};
  Bytes16 loopback{};
  loopback[15] = 1;
  // The exact unspecified and loopback addresses are tested before any prefix, because both would
  // otherwise fall into the reserved remainder below.
  if (address == kZero) return non_public(kUnspecified);
  if (address == loopback) return non_public(kLoopback);
  if (starts_with(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96)) {
    return carried(v4_at(address, 12), "IPv4-mapped");
  }
  if (starts_with(address, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) {
    return carried(v4_at(address, 12), "NAT64");
  }
  // 6to4 carries its IPv4 address in bytes 2 to 5, e.g. 2002:c0a8:101::1 holds 192.168.1.1.
  if (starts_with(address, {0x20, 0x02}, 16)) return carried(v4_at(address, 2), "6to4");
  if (starts_with(address, {0xfc}, 7)) return non_public("a unique local address");
  if (starts_with(address, {0xfe, 0x80}, 10)) return non_public(kLinkLocal);
  if (starts_with(address, {0xfe, 0xc0}, 10)) return non_public("a site-local address");
  if (starts_with(address, {0xff}, 8)) return non_public(kMulticast);
  if (starts_with(address, {0x20, 0x01, 0x0d, 0xb8}, 32)) return non_public(kDocumentation);
  if (starts_with(address, {0x3f, 0xff, 0x00}, 20)) return non_public(kDocumentation);
  // Teredo tunnels (2001::/32) among them: they lead wherever the tunnel's far end says.
  if (starts_with(address, {0x20, 0x01, 0x00}, 23)) return non_public(kSpecial);
  // Global unicast is 2000::/3; IANA has given out nothing public outside it.
  if (!starts_with(address, {0x20}, 3)) return non_public(kReserved);
  return public_address();
}

}  // namespace

Kind kind_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    return kind_of_v4(ntohl(in4.sin_addr.s_addr));
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    Bytes16 bytes;
    // The 16 address bytes are copied out so that the prefix checks can index them directly.
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    return kind_of_v6(bytes);
  }
  return {false, false, "not an internet address"};
}

std::string text_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  } else {
    return "an address of family " + std::to_string(address.ss_family);
  }
  return text;
}

Result<void> check(const sockaddr_storage& address, Rules rules) {
  // Other families are refused here with their own message, never with a Kind description.
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) {
    return fail(text_of(address) + " is not an internet address");
  }
  const Kind kind = kind_of(address);
  if (kind.public_unicast || (kind.loopback && rules.allow_loopback)) return {};
  return fail(text_of(address) + " is " + kind.description + ", not a public one");
}

}  // namespace address_gate
