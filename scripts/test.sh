#!/usr/bin/env bash
# Builds everything and runs every test suite: C++ (debug and sanitizers), the page's engine and
# interface in Node, the real program under a virtual display, the Windows certificate store
# cross-compiled and run under Wine, and the Debian package (installed on this machine and removed
# again, so run as root). Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

export VELLUMARK_NO_STATS=1
# Debian's own Node.js 18 keeps Web Crypto behind a flag; the engine takes it from globalThis.
if (($(node -p 'process.versions.node.split(".")[0]') < 19)); then
  export NODE_OPTIONS="${NODE_OPTIONS:-} --experimental-global-webcrypto"
fi
failed=()
run() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}

build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

run "formatting" scripts/format.sh --check
run "build (debug)" build debug
run "C++ tests (debug)" ctest --preset debug
run "page tests" node --test page/
run "program tests" bash -c "node --test --test-concurrency=1 e2e/*.e2e.js"
run "build (sanitizers)" build asan
run "C++ tests (sanitizers)" ctest --preset asan
run "build (Windows store, mingw-w64)" build windows
run "Windows store tests (Wine)" ctest --preset windows
run "build (package)" scripts/package.sh
version=$(sed -n 's/^project(vellumark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/package/vellumark_${version}_$(dpkg --print-architecture).deb
run "package contents and metadata" packaging/tests/package-contents.test.sh "$deb"
run "package install and removal" packaging/tests/install-and-remove.test.sh "$deb"
# The program's answers to bad input, its confinement of scripts and its gate on revocation
# addresses, under the sanitizers too.
run "program tests (sanitizers)" env VELLUMARK_BINARY=build/asan/host/vellumark ASAN_OPTIONS=detect_leaks=0 \
  node --test --test-concurrency=1 e2e/bad-input.e2e.js e2e/script-policy.e2e.js \
  e2e/trust-and-revocation.e2e.js
# A short pass over every fuzz target; fuzz/run.sh runs them for as long as asked.
run "build (fuzz targets)" build fuzz
run "fuzz targets" fuzz/run.sh 8

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all suites passed"
