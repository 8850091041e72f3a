/*
 * Checks the menu's layout in both languages by flattening it to lines of text, checks that the
 * language follows the environment, and checks what each click id does on a FakeApp.
 */
#include "host/menu.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/testing/fake_app.h"

namespace {

// A submenu's label comes first, then one indented line per entry: id, label and accelerator for
// an item, or "--" for a separator.
std::vector<std::string> describe(const shell::MenuBar& bar) {
  std::vector<std::string> lines;
  for (const auto& submenu : bar) {
    lines.push_back(submenu.label);
    for (const auto& entry : submenu.entries) {
      if (const auto* item = std::get_if<shell::MenuItem>(&entry)) {
        lines.push_back("  " + item->id + " " + item->label + " " + item->accelerator);
      } else {
        lines.push_back("  --");
      }
    }
  }
  return lines;
}

TEST(MenuBar, OneFileMenuWithNewOpenAndExit) {
  EXPECT_EQ(
      describe(menu::menu_bar(false)),
      (std::vector<std::string>{"File", "  new New <Control>n", "  open Open\u2026 <Control>o",
                                "  --", "  quit Exit <Control>q"}));
  EXPECT_EQ(describe(menu::menu_bar(true)),
            (std::vector<std::string>{"Archivo", "  new Nuevo <Control>n",
                                      "  open Abrir\u2026 <Control>o", "  --",
                                      "  quit Salir <Control>q"}));
}

TEST(MenuBar, BuildsInTheLanguageOfTheEnvironment) {
  testing_support::FakeApp app;
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // The other locale variables are cleared above, so only LANG varies between the two runs; a
  // language other than Spanish gives the English title.
  for (const auto& [lang, title] : {std::pair{"es_AR.UTF-8", "Archivo"}, {"fr_FR.UTF-8", "File"}}) {
    ::setenv("LANG", lang, 1);
    auto bar = menu::build(app);
    ASSERT_TRUE(bar.ok());
    EXPECT_EQ(bar->at(0).label, title) << lang;
  }
}

TEST(MenuClicks, NewAndOpenGoToThePageQuitEndsTheApplication) {
  testing_support::FakeApp app;
  menu::clicked(app, "new");
  menu::clicked(app, "open");
  // Ids compare exactly, so "Open" and the empty id neither emit nor exit.
  menu::clicked(app, "Open");
  menu::clicked(app, "");
  EXPECT_EQ(app.emitted,
            (std::vector<std::pair<std::string, shell::Json>>{{"menu", "new"}, {"menu", "open"}}));
  EXPECT_FALSE(app.exit_code.has_value());
  menu::clicked(app, "quit");
  EXPECT_EQ(app.exit_code, 0);
  // quit only sets the exit code; no event is emitted for it.
  EXPECT_EQ(app.emitted.size(), 2u);
}

}  // namespace
