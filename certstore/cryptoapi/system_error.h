#pragma once

// The form in which a Windows failure appears inside this store's messages: the system's message
// for the code, a space and the HRESULT in parentheses, e.g. "Access is denied. (0x80070005)"; the
// code alone, "0x80090016", when the system has no message for it.

#include <windows.h>

#include <string>

namespace certstore::cryptoapi {

// The calling thread's last error as an HRESULT.
HRESULT last_error();

std::string system_error_text(HRESULT code);

// The calling thread's last error, as text.
std::string last_error_text();

}  // namespace certstore::cryptoapi
