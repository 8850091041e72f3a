/*
 * Turns a Windows error code into text. last_error wraps the thread's last error as an HRESULT.
 * system_error_text looks up the system's message for the code, converts it from UTF-16 to UTF-8
 * and appends the code as eight hex digits. When no message exists it gives the code alone, and
 * last_error_text chains the two.
 */
#include "certstore/cryptoapi/system_error.h"

#include <cstdio>
#include <cwctype>

namespace certstore::cryptoapi {
namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call passes no buffer and only asks for the UTF-8 size in bytes; the second call
  // fills a string of exactly that size.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring system_message(DWORD id) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A failed lookup gives an empty string, which system_error_text turns into the code alone.
  if (length == 0 || buffer == nullptr) return {};
  std::wstring text(buffer, length);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the buffer, so it is released with
  // LocalFree once copied.
  LocalFree(buffer);
  // The system's messages end in a line break.
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return text;
}

}  // namespace

HRESULT last_error() { return HRESULT_FROM_WIN32(GetLastError()); }

std::string system_error_text(HRESULT code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%08lX", static_cast<unsigned long>(code));
  // A Win32 error wrapped in an HRESULT has its message under the plain Win32 code.
  DWORD id =
      HRESULT_FACILITY(code) == FACILITY_WIN32 ? HRESULT_CODE(code) : static_cast<DWORD>(code);
  // Example: HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) is 0x80070005, whose facility is
  // FACILITY_WIN32, so the message is looked up under 5.
  std::string message = utf8(system_message(id));
  if (message.empty()) return digits;
  return message + " (" + digits + ")";
}

std::string last_error_text() { return system_error_text(last_error()); }

}  // namespace certstore::cryptoapi
