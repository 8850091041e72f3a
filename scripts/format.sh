#!/usr/bin/env bash
# Formats the tree: clang-format for C++, Prettier for JavaScript. With --check it changes nothing
# and fails when a file is not formatted or ESLint finds a fault.
set -uo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp_files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
js_files=('**/*.js' '**/*.mjs')

if [[ ${1:-} == --check ]]; then
  status=0
  clang-format --dry-run -Werror "${cpp_files[@]}" || status=1
  npx --no-install prettier --check --log-level warn "${js_files[@]}" || status=1
  npx --no-install eslint . || status=1
  exit $status
fi
clang-format -i "${cpp_files[@]}" && npx --no-install prettier --write --log-level warn "${js_files[@]}"
