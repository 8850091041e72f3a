#pragma once

#include <sys/socket.h>

#include <string>

#include "common/result.h"

// Which network addresses the program may connect to on behalf of a document: addresses taken
// from files written by strangers must not let those strangers probe the user's own machine or
// network. Only public unicast addresses pass; loopback ones too where the rules allow it, for
// tests against local servers.
namespace address_gate {

struct Rules {
  bool allow_loopback = false;
};

struct Kind {
  bool public_unicast = false;
  bool loopback = false;
  // For any other address, what it is: "a private address", "the unspecified address", ...
  std::string description;
};

// IPv4 addresses carried in IPv6 forms (mapped, NAT64, 6to4) count as the address they carry.
// Anything but IPv4 and IPv6 is "not an internet address".
Kind kind_of(const sockaddr_storage& address);

// The address as text, e.g. "127.0.0.1" or "::ffff:10.0.0.1".
std::string text_of(const sockaddr_storage& address);

// Fails with e.g. "127.0.0.1 is a loopback address, not a public one".
Result<void> check(const sockaddr_storage& address, Rules rules);

}  // namespace address_gate
