#include "certstore/prompt.h"

#include <string.h>

namespace certstore {

void Secret::wipe() {
  // Short texts live inside the string object itself; wipe the whole capacity either way.
  explicit_bzero(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace certstore
