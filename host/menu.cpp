#include "host/menu.h"

#include <cstdlib>

#include "common/ascii.h"

namespace menu {

bool is_spanish(const std::string& locale_name) {
  // A POSIX locale name carries its character set and modifier after the language and
  // territory: "es.UTF-8", "es_ES@euro".
  std::string name = locale_name.substr(0, locale_name.find_first_of(".@"));
  std::string language = name.substr(0, name.find_first_of("-_"));
  return ascii::equal_ignoring_case(language, "es");
}

std::string messages_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

shell::MenuBar menu_bar(bool spanish) {
  return {shell::Submenu{
      spanish ? "Archivo" : "File",
      {
          shell::MenuItem{"new", spanish ? "Nuevo" : "New", "<Control>n"},
          shell::MenuItem{"open", spanish ? "Abrir\u2026" : "Open\u2026", "<Control>o"},
          shell::MenuSeparator{},
          shell::MenuItem{"quit", spanish ? "Salir" : "Exit", "<Control>q"},
      }}};
}

Result<shell::MenuBar> build(shell::App&) { return menu_bar(is_spanish(messages_locale())); }

void clicked(shell::App& app, const std::string& id) {
  if (id == "new" || id == "open") {
    if (auto sent = app.emit("menu", shell::Json(id)); !sent) {
      shell::fatal("telling the page about the menu item: " + sent.error());
    }
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace menu
