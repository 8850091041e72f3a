#!/usr/bin/env bash
# Builds the Debian package build/package/vellumark_VERSION_ARCH.deb the way Debian builds its
# own: a Release build with Debian's hardening flags, its dependencies worked out by
# dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Given on every configure, not through the environment, which CMake reads only on the first.
cmake --preset package \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset package
cpack --preset package
