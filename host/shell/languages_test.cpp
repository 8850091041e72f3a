/*
 * Checks the conversion of locale names to tags, the Spanish test, and the reading of the user's
 * languages from the environment, each with a table of cases. The last test sets or unsets
 * LANGUAGE, LC_ALL, LC_MESSAGES and LANG before every call. It relies on `user_languages` reading
 * them afresh each time, and it changes the environment of the whole test process.
 */
#include "host/shell/languages.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(WebLanguages, FollowTheLocaleNamesWithoutEncodingsOrTheCLocale) {
  using List = std::vector<std::string>;
  // In the first case "es_ES" and "es.UTF-8" reduce to tags already seen, so only two tags remain.
  const std::pair<List, List> cases[] = {
      {{"es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C"}, {"es-ES", "es"}},
      {{"en_US.UTF-8@euro", "en_US", "en"}, {"en-US", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (const auto& [names, tags] : cases) EXPECT_EQ(shell::web_languages(names), tags);
}

TEST(Languages, SpanishOnlyForTheTwoLetterLanguageEs) {
  const std::pair<const char*, bool> cases[] = {
      {"es", true},       {"ES", true},           {"es-MX", true},
      {"es_ES", true},    {"es_ES.UTF-8", true},  {"es_AR.utf8", true},
      {"es.UTF-8", true}, {"es_ES@euro", true},   {"eS-419", true},
      {"spa", false},     {"eu-ES", false},       {"ca-ES", false},
      {"en-US", false},   {"fr_FR.UTF-8", false}, {"C", false},
      {"C.UTF-8", false}, {"POSIX", false},       {"", false},
      {"e", false},       {"-es", false},
  };
  for (const auto& [name, spanish] : cases) EXPECT_EQ(shell::is_spanish(name), spanish) << name;
}

TEST(Languages, TheUsersLanguagesComeFromTheEnvironmentAsGLibReadsIt) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* first;  // nullptr: no language at all
    bool spanish;
  };
  // In the second row an empty LC_ALL does not win, so LC_MESSAGES gives "es-MX". In the fourth,
  // LANGUAGE puts English first, so the result is not Spanish despite LANG. The last row expects
  // no tag at all, and `prefers_spanish` must then be false.
  const Case cases[] = {
      {nullptr, "es_ES.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "es-ES", true},
      {nullptr, "", "es_MX.UTF-8", "en_US.UTF-8", "es-MX", true},
      {nullptr, nullptr, nullptr, "es_AR.UTF-8", "es-AR", true},
      {"en_GB:es", nullptr, nullptr, "es_ES.UTF-8", "en-GB", false},
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr-FR", false},
      {nullptr, nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", c.language},
                                                             {"LC_ALL", c.lc_all},
                                                             {"LC_MESSAGES", c.lc_messages},
                                                             {"LANG", c.lang}};
    // Every variable is written in each case, so no value from an earlier case leaks into the
    // next.
    for (const auto& [name, value] : variables) {
      if (value == nullptr) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value, 1);
      }
    }
    auto languages = shell::user_languages();
    if (c.first == nullptr) {
      EXPECT_TRUE(languages.empty()) << languages.front();
    } else {
      // ASSERT ends the case here, so the `front()` below is never called on an empty list.
      ASSERT_FALSE(languages.empty()) << c.first;
      EXPECT_EQ(languages.front(), c.first);
    }
    EXPECT_EQ(shell::prefers_spanish(languages), c.spanish) << (c.first ? c.first : "none");
  }
}
