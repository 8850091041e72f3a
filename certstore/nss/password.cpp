#include "certstore/nss/password.h"

#include <pk11pub.h>

namespace certstore::nss {
namespace {

bool final_try(PK11SlotInfo* slot) {
  CK_TOKEN_INFO info;
  return PK11_GetTokenInfo(slot, &info) == SECSuccess && (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
}

// NSS calls this on the thread of the operation that needs the token, again with `retry` set
// after a wrong PIN, until it succeeds or gets no answer. NSS wipes and frees what it returns.
char* answer(PK11SlotInfo* slot, PRBool retry, void* argument) {
  auto* context = static_cast<PasswordContext*>(argument);
  if (context == nullptr || context->prompt == nullptr) return nullptr;
  // NSS may try to log in more than once within one operation; after a cancel, ask no more.
  if (context->cancelled_token) return nullptr;
  PinRequest request{PK11_GetTokenName(slot), retry == PR_TRUE, final_try(slot)};
  auto pin = context->prompt->ask(request);
  if (!pin) {
    context->cancelled_token = request.token;
    return nullptr;
  }
  return PORT_Strdup(pin->text().c_str());
}

}  // namespace

void install_password_function() { PK11_SetPasswordFunc(answer); }

}  // namespace certstore::nss
