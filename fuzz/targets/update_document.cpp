// The update check's version document and version comparison: any document is read or refused
// with a text, and the comparison of two versions that both parse is a strict order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/network/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto latest = update::parse(input); latest) {
    (void)update::numbers(latest->version);
    (void)update::is_newer("0.3.4", latest->version);
  } else if (latest.error().empty()) {
    std::abort();
  }

  // The input split at its first newline, as two versions to compare both ways.
  const auto cut = input.find('\n');
  const auto first = input.substr(0, cut);
  const auto second = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  auto forward = update::is_newer(first, second);
  auto backward = update::is_newer(second, first);
  if (forward.ok() != backward.ok()) std::abort();
  if (forward.ok() && *forward && *backward) std::abort();
  return 0;
}
