#pragma once

#include <string>

namespace certstore::nss {

// NSS's form of a failure inside a message: the error's name and NSS's sentence for it, e.g.
// "SEC_ERROR_BAD_PASSWORD (The security password entered is incorrect.)".
std::string error_text(int code);
// The error that the last failing NSS call on this thread left behind.
std::string last_error_text();

}  // namespace certstore::nss
