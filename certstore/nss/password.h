#pragma once

#include <optional>
#include <string>

#include "certstore/prompt.h"

namespace certstore::nss {

// What NSS's password callback needs for one operation; passed to NSS as the call's `wincx`.
// Without a prompt nothing is ever asked (listing), and NSS is told no.
struct PasswordContext {
  Prompt* prompt = nullptr;
  // The token whose prompt the user cancelled. NSS reports a cancelled prompt and a wrong PIN
  // with the same error; this tells them apart.
  std::optional<std::string> cancelled_token;
};

// Makes NSS ask for passwords through the PasswordContext of each call; once per process.
void install_password_function();

}  // namespace certstore::nss
