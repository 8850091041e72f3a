#!/usr/bin/env bash
# Builds the Debian package build/package/vellumark_VERSION_ARCH.deb the way Debian builds its
# own: a Release build with Debian's hardening flags, its dependencies worked out by
# dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# -ffile-prefix-map keeps the build folder's path out of the program.
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset package >/dev/null
cmake --build --preset package
cpack --preset package
