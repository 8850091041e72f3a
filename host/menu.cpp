/*
 * Builds a menu bar with one submenu, in Spanish when the user's languages prefer it and in
 * English otherwise, and acts on clicks by the item ids that bar declares.
 */
#include "host/menu.h"

#include "host/shell/languages.h"

namespace menu {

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

Result<shell::MenuBar> build(shell::App&) {
  return menu_bar(shell::prefers_spanish(shell::user_languages()));
}

void clicked(shell::App& app, const std::string& id) {
  // Any other id, including a differently cased one, is ignored.
  if (id == "new" || id == "open") {
    if (auto sent = app.emit("menu", shell::Json(id)); !sent) {
      shell::fatal("telling the page about the menu item: " + sent.error());
    }
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace menu
