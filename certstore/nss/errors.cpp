/*
 * Turns NSS error codes into message text: NSS's name for the error, or "NSS error" and the number
 * when there is none, then NSS's sentence in parentheses when it has one.
 */
#include "certstore/nss/errors.h"

#include <prerror.h>

namespace certstore::nss {

std::string error_text(int code) {
  const char* name = PR_ErrorToName(code);
  const char* sentence = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  std::string number = "NSS error " + std::to_string(code);
  std::string text = name != nullptr ? name : number;
  if (sentence != nullptr && *sentence != '\0') text += std::string(" (") + sentence + ")";
  return text;
}

std::string last_error_text() { return error_text(PR_GetError()); }

}  // namespace certstore::nss
