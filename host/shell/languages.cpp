/*
 * Converts C locale names into web language tags and decides from them whether the program speaks
 * Spanish. `user_languages` feeds GLib's language list through `web_languages`, and
 * `prefers_spanish` looks only at the first resulting tag.
 */
#include "host/shell/languages.h"

#include <glib.h>

#include <algorithm>

#include "common/ascii.h"

namespace shell {

std::vector<std::string> web_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const auto& name : locale_names) {
    // Cuts at the first '.' or '@', so "en_US.UTF-8@euro" becomes "en_US" and then "en-US", while
    // "C.UTF-8" becomes "C" and is skipped.
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    // The linear search keeps only the first occurrence, so preference order survives.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

std::vector<std::string> user_languages() {
  std::vector<std::string> locale_names;
  for (const char* const* names = g_get_language_names(); *names != nullptr; ++names) {
    locale_names.emplace_back(*names);
  }
  return web_languages(locale_names);
}

bool is_spanish(std::string_view name) {
  // A POSIX locale name carries its character set and modifier after the language and
  // territory: "es.UTF-8", "es_ES@euro".
  std::string_view base = name.substr(0, name.find_first_of(".@"));
  // Only the part before the first '-' or '_' is compared, so "eu-ES" is not Spanish and "-es"
  // gives an empty language.
  std::string_view language = base.substr(0, base.find_first_of("-_"));
  return ascii::equal_ignoring_case(language, "es");
}

bool prefers_spanish(const std::vector<std::string>& languages) {
  return !languages.empty() && is_spanish(languages.front());
}

}  // namespace shell
