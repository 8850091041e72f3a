#include "host/shell/languages.h"

#include <gtest/gtest.h>

TEST(WebLanguages, FollowTheLocaleNamesWithoutEncodingsOrTheCLocale) {
  using List = std::vector<std::string>;
  const std::pair<List, List> cases[] = {
      {{"es_ES.UTF-8", "es_ES", "es.UTF-8", "es", "C"}, {"es-ES", "es"}},
      {{"en_US.UTF-8@euro", "en_US", "en"}, {"en-US", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (const auto& [names, tags] : cases) EXPECT_EQ(shell::web_languages(names), tags);
}
