#pragma once

// The platform this build is for, as the page, the website's links and the usage events name it.
constexpr const char* build_platform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}
