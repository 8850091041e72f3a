#!/usr/bin/env bash
# Builds and runs Vellumark's test suites, all of them or the parts named. Exits non-zero on any
# failure, after running every suite of the parts asked for.
#
#   scripts/test.sh            every part below, in order: the continuous-integration run (as root,
#                              since it installs what is missing and installs and removes the
#                              Debian package)
#   scripts/test.sh PART...    only those parts:
#     quick     formatting, the debug build and its C++ tests, the page's tests: the run before
#               each commit (under three minutes on two cores once the debug build exists)
#     format    formatting: clang-format, Prettier and ESLint, changing nothing
#     cpp       the C++ tests of the debug and sanitizer builds, and the Windows certificate store
#               cross-compiled with mingw-w64 and run under Wine
#     page      the page's engine and interface in Node, with short property-based fuzzing
#     program   the real program under a virtual display, driven through WebDriver (debug build),
#               and its bad-input and script-confinement tests under the sanitizers
#     package   the Debian package built, checked, installed on this machine and removed (root)
#     fuzz      a short run of every fuzz target
#
# Each part first installs the Debian packages and node modules that are missing; what is
# present is left as it is, so a part needs root only on a machine that lacks something.
set -uo pipefail
cd "$(dirname "$0")/.."

# The fuzzing inside the test run draws its inputs from a fixed seed, so that a run judges the
# change and not the luck of the draw; fuzz/run.sh without --seed, or another seed here, explores.
export VELLUMARK_FUZZ_SEED=${VELLUMARK_FUZZ_SEED:-20261213}

asked=("$@")
((${#asked[@]})) || asked=(format cpp page program package fuzz)
# The parts in the order asked, each once; cpp holds the debug build's tests that quick runs.
parts=()
add() { [[ " ${parts[*]} " == *" $1 "* ]] || parts+=("$1"); }
for part in "${asked[@]}"; do
  case $part in
    quick) add format; add debug; add page ;;
    cpp) add debug; add cpp ;;
    format | page | program | package | fuzz) add "$part" ;;
    *)
      echo "usage: scripts/test.sh [quick|format|cpp|page|program|package|fuzz]..." >&2
      exit 2
      ;;
  esac
done

scripts/install-deps.sh || exit 1

export VELLUMARK_NO_STATS=1
failed=()
run() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); fi
}

# Configured once per run, then built incrementally: ninja and ccache make a build that is up to
# date cost a few seconds.
declare -A configured=()
build() {
  if [[ -z ${configured[$1]:-} ]]; then
    cmake --preset "$1" >/dev/null || return 1
    configured[$1]=1
  fi
  cmake --build --preset "$1"
}

program_tests() {
  run "build (debug)" build debug
  run "program tests" bash -c "node --test --test-concurrency=1 e2e/*.e2e.js"
  run "build (sanitizers)" build asan
  # The program's answers to bad input, its confinement of scripts, its gate on revocation
  # addresses, its commands in flight by the hundred and its survival of the page's process,
  # under the sanitizers too.
  run "program tests (sanitizers)" env VELLUMARK_BINARY=build/asan/host/vellumark ASAN_OPTIONS=detect_leaks=0 \
    node --test --test-concurrency=1 e2e/bad-input.e2e.js e2e/script-policy.e2e.js \
    e2e/trust-and-revocation.e2e.js e2e/host-threads.e2e.js e2e/web-process-crash.e2e.js
}

package_tests() {
  run "build (package)" scripts/package.sh
  local version deb
  version=$(sed -n 's/^project(vellumark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  deb=build/package/vellumark_${version}_$(dpkg --print-architecture).deb
  run "package contents and metadata" packaging/tests/package-contents.test.sh "$deb"
  run "package install and removal" packaging/tests/install-and-remove.test.sh "$deb"
}

for part in "${parts[@]}"; do
  case $part in
    format) run "formatting" scripts/format.sh --check ;;
    debug)
      run "build (debug)" build debug
      run "C++ tests (debug)" ctest --preset debug
      ;;
    cpp)
      run "build (sanitizers)" build asan
      run "C++ tests (sanitizers)" ctest --preset asan
      run "build (thread sanitizer)" build tsan
      run "C++ tests (thread sanitizer)" ctest --preset tsan
      run "build (Windows store, mingw-w64)" build windows
      run "Windows store tests (Wine)" ctest --preset windows
      ;;
    page) run "page tests" node --test page/ ;;
    program) program_tests ;;
    package) package_tests ;;
    fuzz)
      # A short pass over every fuzz target; fuzz/run.sh runs them for as long as asked.
      run "build (fuzz targets)" build fuzz
      run "fuzz targets" fuzz/run.sh --seed "$VELLUMARK_FUZZ_SEED" 8
      ;;
  esac
done

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all suites passed"
