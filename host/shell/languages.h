#pragma once

#include <string>
#include <vector>

namespace shell {

// Turns the C library's locale names ("es_ES.UTF-8", "es_ES", "es", "C") into the web's language
// tags ("es-ES", "es"), most preferred first, without duplicates or the C locale.
std::vector<std::string> web_languages(const std::vector<std::string>& locale_names);

}  // namespace shell
