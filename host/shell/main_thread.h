#pragma once

#include <functional>

namespace shell {

// Runs `task` on the main loop: at once when called there, otherwise as soon as the loop gets
// to it. GTK and WebKit objects may only be touched this way from other threads.
void on_main_thread(std::function<void()> task);

}  // namespace shell
