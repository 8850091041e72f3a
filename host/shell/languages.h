#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one place that decides which language the program speaks: the page is offered the user's
// languages and picks from them, and the host's own texts (menu, PIN dialog) make the same pick.
namespace shell {

// Turns the C library's locale names ("es_ES.UTF-8", "es_ES", "es", "C") into the web's language
// tags ("es-ES", "es"), most preferred first, without duplicates or the C locale.
std::vector<std::string> web_languages(const std::vector<std::string>& locale_names);

// The user's languages for messages as web language tags, most preferred first: GLib's reading of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG, read afresh on every call.
std::vector<std::string> user_languages();

// Whether a language tag or locale name such as "es-MX", "es_ES.UTF-8" or "en_US" is Spanish.
bool is_spanish(std::string_view name);

// The page's rule: Spanish when the most preferred language is, English otherwise.
bool prefers_spanish(const std::vector<std::string>& languages);

}  // namespace shell
