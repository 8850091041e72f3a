#pragma once

#include <string>

#include "host/shell/application.h"

// The window's File menu, in Spanish or English after the user's locale.
namespace menu {

// Whether a locale name such as "es_ES.UTF-8", "es-MX" or "en_US" asks for Spanish.
bool is_spanish(const std::string& locale_name);

// The locale that decides the language of messages, as the C library finds it.
std::string messages_locale();

shell::MenuBar menu_bar(bool spanish);

Result<shell::MenuBar> build(shell::App& app);

// "new" and "open" go to the page as the event "menu"; "quit" ends the application.
void clicked(shell::App& app, const std::string& id);

}  // namespace menu
