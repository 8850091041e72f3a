#pragma once

#include "host/shell/context.h"

namespace configuration {

// Everything the program knows about itself before it starts, compiled in.
shell::AppContext application_context();

}  // namespace configuration
