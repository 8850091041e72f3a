/*
 * Checks classification case by case at both edges of the blocks. Also checks that check passes
 * only public addresses, plus loopback ones when allowed, and checks the text of refusals. Socket
 * addresses are built from text with inet_pton.
 */
#include "host/network/address_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <string>

namespace {

// Text is tried as IPv4, then as IPv6; text that is neither records a test failure and returns
// zeroed storage.
sockaddr_storage address_of(const std::string& text) {
  sockaddr_storage storage{};
  auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (inet_pton(AF_INET, text.c_str(), &in4.sin_addr) == 1) {
    in4.sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return storage;
}

// kPublic only marks the cases where no refusal description is expected.
constexpr const char* kPublic = "";

TEST(AddressGate, TellsPublicUnicastFromEveryOtherKindOfAddress) {
  const std::pair<const char*, const char*> cases[] = {
      // IPv4
      {"93.184.216.34", kPublic},
      {"8.8.8.8", kPublic},
      {"1.0.0.1", kPublic},
      {"0.0.0.0", "the unspecified address"},
      {"0.1.2.3", "an address of this network (0.0.0.0/8)"},
      {"10.0.0.1", "a private address"},
      {"10.255.255.255", "a private address"},
      {"11.0.0.1", kPublic},
      {"100.63.255.255", kPublic},
      {"100.64.0.1", "a shared address of a carrier-grade NAT"},
      {"100.127.255.255", "a shared address of a carrier-grade NAT"},
      {"100.128.0.0", kPublic},
      {"127.0.0.1", "a loopback address"},
      {"127.255.255.254", "a loopback address"},
      {"169.254.169.254", "a link-local address"},
      {"172.15.255.255", kPublic},
      {"172.16.0.1", "a private address"},
      {"172.31.255.255", "a private address"},
      {"172.32.0.0", kPublic},
      {"192.0.0.8", "a special-purpose address"},
      {"192.0.2.1", "a documentation address"},
      {"192.88.99.1", "a special-purpose address"},
      {"192.168.1.1", "a private address"},
      {"198.18.0.1", "a benchmarking address"},
      {"198.19.255.255", "a benchmarking address"},
      {"198.20.0.1", kPublic},
      {"198.51.100.7", "a documentation address"},
      {"203.0.113.9", "a documentation address"},
      {"223.255.255.255", kPublic},
      {"224.0.0.1", "a multicast address"},
      {"239.255.255.250", "a multicast address"},
      {"240.0.0.1", "a reserved address"},
      {"255.255.255.255", "the broadcast address"},
      // IPv6
      {"2606:4700:4700::1111", kPublic},
      {"2a00:1450:4001:80b::200e", kPublic},
      {"::", "the unspecified address"},
      {"::1", "a loopback address"},
      {"::ffff:127.0.0.1", "a loopback address (127.0.0.1 in IPv4-mapped form)"},
      {"::ffff:10.1.2.3", "a private address (10.1.2.3 in IPv4-mapped form)"},
      {"::ffff:0.0.0.0", "the unspecified address (0.0.0.0 in IPv4-mapped form)"},
      {"::ffff:8.8.8.8", kPublic},
      {"64:ff9b::a9fe:a9fe", "a link-local address (169.254.169.254 in NAT64 form)"},
      {"64:ff9b::808:808", kPublic},
      {"64:ff9b:1::a00:1", "a reserved address"},
      {"2002:c0a8:101::1", "a private address (192.168.1.1 in 6to4 form)"},
      {"2002:808:808::1", kPublic},
      {"::127.0.0.1", "a reserved address"},  // IPv4-compatible, long deprecated
      {"::ffff:0:7f00:1", "a reserved address"},
      {"100::1", "a reserved address"},
      {"fc00::1", "a unique local address"},
      {"fd12:3456:789a::1", "a unique local address"},
      {"fe80::1", "a link-local address"},
      {"febf:ffff::1", "a link-local address"},
      {"fec0::1", "a site-local address"},
      {"ff02::1", "a multicast address"},
      {"ff0e::101", "a multicast address"},
      {"2001:db8::1", "a documentation address"},
      {"3fff:fff::1", "a documentation address"},
      {"3fff:1000::1", kPublic},
      {"2001::1", "a special-purpose address"},  // Teredo
      {"2001:10::1", "a special-purpose address"},
      {"2001:200::1", kPublic},
      {"4000::1", "a reserved address"},
      {"1fff:ffff::1", "a reserved address"},
  };
  for (const auto& [text, description] : cases) {
    const auto kind = address_gate::kind_of(address_of(text));
    // An expected description of kPublic means the address must be public unicast, and
    // kind.description must then be empty too.
    const bool expected_public = std::string(description).empty();
    EXPECT_EQ(kind.public_unicast, expected_public) << text;
    EXPECT_EQ(kind.description, description) << text;
    EXPECT_EQ(kind.loopback, std::string(description).starts_with("a loopback address")) << text;
  }
}

TEST(AddressGate, RefusesEveryAddressButPublicOnesAndLoopbackOnesWhereAllowed) {
  const address_gate::Rules strict{};
  // Rules{true} sets allow_loopback; strict keeps the default of false.
  const address_gate::Rules loopback{true};
  struct Case {
    const char* address;
    bool strict_passes;
    bool loopback_passes;
  };
  const Case cases[] = {
      {"93.184.216.34", true, true},
      {"2606:4700:4700::1111", true, true},
      {"127.0.0.1", false, true},
      {"127.8.9.10", false, true},
      {"::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"10.0.0.1", false, false},
      {"0.0.0.0", false, false},
      {"::", false, false},
      {"fd00::1", false, false},
      {"169.254.169.254", false, false},
  };
  // check is called twice per case on freshly built storage, once for each rule set.
  for (const auto& c : cases) {
    EXPECT_EQ(address_gate::check(address_of(c.address), strict).ok(), c.strict_passes)
        << c.address;
    EXPECT_EQ(address_gate::check(address_of(c.address), loopback).ok(), c.loopback_passes)
        << c.address;
  }
}

// Refusals name the address as it was given, so the IPv4-mapped case shows the address twice: once
// as IPv6 text and once inside the description.
TEST(AddressGate, NamesTheAddressAndWhatItIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1 is a loopback address, not a public one"},
      {"::ffff:192.168.0.10",
       "::ffff:192.168.0.10 is a private address (192.168.0.10 in IPv4-mapped form), not a "
       "public one"},
      {"fe80::1", "fe80::1 is a link-local address, not a public one"},
  };
  for (const auto& [address, message] : cases) {
    // The message is text_of's spelling of the address, then the Kind description, then ", not a
    // public one".
    auto checked = address_gate::check(address_of(address), {});
    ASSERT_FALSE(checked.ok()) << address;
    EXPECT_EQ(checked.error(), message);
  }
  // A Unix-domain address fails even with loopback allowed, because the family test comes before
  // classification. Its message names the family by number, 1 for AF_UNIX here.
  sockaddr_storage local{};
  local.ss_family = AF_UNIX;
  auto checked = address_gate::check(local, {true});
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "an address of family 1 is not an internet address");
}

}  // namespace
