// The relay's check of the content type a time-stamp server declares: any header value is taken
// or refused with a text that shows no byte outside printable ASCII.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/network/tsa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string declared(reinterpret_cast<const char*>(data), size);
  auto checked = tsa::check_reply_type(&declared, "http://127.0.0.1/tsa");
  if (!checked) {
    for (char c : checked.error()) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 || byte > 0x7e) && c != '\t') std::abort();
    }
  }
  return 0;
}
