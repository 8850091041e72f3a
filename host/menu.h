#pragma once

#include <string>

#include "host/shell/application.h"

// The window's File menu, in Spanish or English as the page speaks.
namespace menu {

shell::MenuBar menu_bar(bool spanish);

Result<shell::MenuBar> build(shell::App& app);

// "new" and "open" go to the page as the event "menu"; "quit" ends the application.
void clicked(shell::App& app, const std::string& id);

}  // namespace menu
