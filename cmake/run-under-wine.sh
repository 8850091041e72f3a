#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh, private Wine prefix with its own wineserver, and
# removes both afterwards. Every Wine call is bounded in time.
#
#   cmake/run-under-wine.sh PROGRAM.exe [ARGUMENT...]
#
# WINE_TIMEOUT (seconds, default 300) bounds the program's own run.
set -uo pipefail

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vellumark-wine-XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1
  timeout 30 wineserver -w >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT

# A persistent server whose streams are detached: one left holding the caller's pipes would keep
# the caller waiting after the program ends.
timeout 30 wineserver -p </dev/null >/dev/null 2>&1
if ! timeout 180 wineboot --init </dev/null >/dev/null 2>&1; then
  echo "creating the Wine prefix $prefix failed" >&2
  exit 1
fi
timeout "${WINE_TIMEOUT:-300}" wine "$@" </dev/null
