#pragma once

#include "host/shell/context.h"

namespace configuration {

// Everything the program knows about itself before it starts, compiled in.
shell::AppContext application_context();

// The platform this build is for, as the page and the usage events name it.
const char* platform();

}  // namespace configuration
