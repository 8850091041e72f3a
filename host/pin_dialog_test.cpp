/*
 * Checks the wording `texts_for` produces for both languages and each retry and last-try
 * combination, and checks that `ask` returns nothing after `close`.
 */
#include "host/pin_dialog.h"

#include <gtest/gtest.h>

namespace pin_dialog {
namespace {

TEST(PinDialogTexts, NameTheTokenAndWarnAfterAWrongPinAndBeforeTheLastTry) {
  struct Case {
    certstore::PinRequest request;
    bool spanish;
    const char* message;
    const char* warning;
  };
  // Requests are given as token, retry, final_try. A null `message` means only the warning is
  // checked for that case.
  const Case cases[] = {
      {{"Tarjeta FNMT", false, false},
       true,
       "Escriba el PIN o la contraseña de «Tarjeta FNMT» para firmar con su clave.",
       ""},
      {{"Tarjeta FNMT", true, false},
       true,
       nullptr,
       "El PIN no era correcto. Vuelva a intentarlo."},
      {{"Tarjeta FNMT", true, true},
       true,
       nullptr,
       "El PIN no era correcto. Vuelva a intentarlo. Último intento: otro PIN incorrecto bloqueará "
       "el "
       "dispositivo."},
      {{"Firefox default-release", false, false},
       false,
       "Enter the PIN or password of \u201c"
       "Firefox default-release\u201d to sign with its key.",
       ""},
      {{"Card", false, true}, false, nullptr, "Last try: one more wrong PIN will lock the device."},
      {{"Card", true, false}, false, nullptr, "The PIN was not correct. Try again."},
  };
  for (const auto& c : cases) {
    auto texts = texts_for(c.request, c.spanish);
    if (c.message != nullptr) {
      EXPECT_EQ(texts.message, c.message);
    }
    EXPECT_EQ(texts.warning, c.warning) << c.request.token;
  }
  // A default request is enough to check the button labels.
  EXPECT_EQ(texts_for({}, true).accept, "Aceptar");
  EXPECT_EQ(texts_for({}, false).cancel, "Cancel");
}

// `close` runs before `ask`, so the prompt is cancelled without the main loop or any dialog.
TEST(PinDialog, AfterTheMainLoopEndedEveryPromptIsCancelled) {
  PinDialog dialog;
  dialog.close();
  EXPECT_FALSE(dialog.ask({"Card", false, false}).has_value());
}

}  // namespace
}  // namespace pin_dialog
