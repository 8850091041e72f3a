#pragma once

#include <string_view>

// The public root certificates that HTTPS servers are checked against, compiled into the program
// so that the result never depends on the certificate store of the machine it runs on.
namespace trust_roots {

// PEM certificates, one after another.
std::string_view builtin();

}  // namespace trust_roots
