// The DER reader on any bytes: every element it hands out lies inside the buffer, and nesting is
// followed as deep as the input goes (up to a bound), OIDs included.

#include "certstore/der.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kDeepest = 64;

void walk(certstore::der::Reader reader, certstore::der::Span whole, int depth) {
  while (!reader.at_end()) {
    auto element = reader.next();
    if (!element) return;
    const auto* begin = whole.data();
    const auto* end = begin + whole.size();
    if (element->encoding.data() < begin ||
        element->encoding.data() + element->encoding.size() > end ||
        element->content.data() + element->content.size() > end) {
      std::abort();
    }
    if (element->is(certstore::der::kObjectIdentifier)) {
      (void)certstore::der::object_identifier_text(*element);
    }
    const bool constructed = !element->identifier.empty() && (element->identifier[0] & 0x20) != 0;
    if (constructed && depth < kDeepest) walk(certstore::der::inside(*element), whole, depth + 1);
  }
  (void)reader.expect_end("the fuzzed input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  certstore::der::Span input(data, size);
  walk(certstore::der::Reader(input), input, 0);
  return 0;
}
