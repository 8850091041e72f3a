#!/usr/bin/env bash
# Installs everything Vellumark needs to build, run and test on Debian 12 (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format git ca-certificates
  # fuzzing the host's readers (libFuzzer with the sanitizers)
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  # host libraries
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev nlohmann-json3-dev libssl-dev
  libnss3-dev libp11-kit-dev libcurl4-openssl-dev libgtest-dev libgmock-dev
  # page build and tests
  nodejs npm
  # validators, test PKI and test tokens
  openssl libnss3-tools qpdf poppler-utils mupdf-tools softhsm2 opensc p11-kit-modules
  # a second reader of the document security store (Apache PDFBox, from a small Java program)
  default-jdk-headless libpdfbox2-java
  # real program under a virtual display
  xvfb xauth dbus-x11 webkit2gtk-driver xdotool fonts-urw-base35 imagemagick
  # the accessibility bus and an AT-SPI reader, to read the program as a screen reader does
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  # file types for default applications, and a private session bus for the opener's tests
  shared-mime-info dbus-daemon
  # icon renderings, the Debian package and its checks
  librsvg2-bin desktop-file-utils appstream lintian x11-utils
  # the Windows certificate store: cross-compiler, GoogleTest's sources, and Wine to run the tests
  g++-mingw-w64-x86-64-posix googletest wine wine64 libgnutls30
  # a real-world manual of 1200 pages for the document viewer's benchmark
  texlive-latex-base-doc
)

# One question to dpkg for all of them; a package it has never heard of is missing too.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
# A machine image may ship its own Node.js build instead of Debian's package.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm keeps a copy of the lock file it installed from in node_modules: when that copy is newer
# than the lock file, the modules are the locked ones and are left as they are.
if [[ ! node_modules/.package-lock.json -nt package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
