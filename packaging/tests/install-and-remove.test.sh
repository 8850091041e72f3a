#!/usr/bin/env bash
# Installs the Debian package on this machine, starts the installed program under a virtual
# display and checks its window (class, icon, page), then removes the package and checks that
# nothing of it is left in /usr. Needs root. Whatever happens, the program, the display and the
# package are gone when it ends.
# Usage: install-and-remove.test.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
app_id=app.vellumark.Vellumark

if ((EUID != 0)); then
  echo "installing the package needs root" >&2
  exit 1
fi
installed() { dpkg-query -W -f='${db:Status-Status}' vellumark 2>/dev/null | grep -qv '^not-installed$'; }
if installed; then
  echo "vellumark is installed already; this test would remove it, so it refuses to run" >&2
  exit 1
fi

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  # apt waits for a package operation that an interruption may have left running.
  if installed; then apt-get purge -y -qq -o DPkg::Lock::Timeout=300 vellumark >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Interrupted, end through the exit path above once the running command has finished.
trap 'exit 130' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== install"
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
dpkg-query -L vellumark | sort >"$work/files"
program=$(command -v vellumark) || true
[[ $program == /usr/bin/vellumark ]] || fail "the installed program is found at '$program'"
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
if [[ -f $icon_cache ]] && ! grep -q "$app_id" "$icon_cache"; then
  fail "the icon theme's cache does not list the installed icon"
fi

echo "== start /usr/bin/vellumark under a virtual display"
# Each helper leads its own process group, so that cleanup reaches what it starts.
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
started+=($!)
disown
for ((i = 0; i < 100; i++)); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
display=:$(head -1 "$work/display")
[[ $display =~ ^:[0-9]+$ ]] || { echo "Xvfb did not start" >&2; exit 1; }
setsid dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
started+=($!)
disown
for ((i = 0; i < 100; i++)); do
  [[ -s $work/bus ]] && break
  sleep 0.1
done
mkdir -p "$work/home"
# A home of its own, so the run neither reads nor leaves anything in the user's, and no network:
# the program's update check must not reach out from a test.
unshare --net env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$display" \
  DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus")" LANG=C.UTF-8 \
  GDK_BACKEND=x11 GSK_RENDERER=cairo NO_AT_BRIDGE=1 GTK_A11Y=none VELLUMARK_NO_STATS=1 \
  setsid /usr/bin/vellumark >"$work/program.log" 2>&1 &
started+=($!)
disown

export DISPLAY=$display
if windows=$(timeout 60 xdotool search --sync --onlyvisible --class "^${app_id//./\\.}\$") &&
  window=${windows%%$'\n'*} && [[ -n $window ]]; then
  node "$here/window-check.mjs" "$window" /usr/share/icons/hicolor "$app_id" ||
    fail "the program's window is not as expected"
else
  fail "no window of class $app_id appeared within 60 s: $(cat "$work/program.log")"
fi
kill -TERM -- "-${started[2]}" 2>/dev/null || true

echo "== remove"
apt-get remove -y -qq -o DPkg::Lock::Timeout=300 vellumark >/dev/null
while read -r path; do
  [[ -d $path || ! -e $path ]] || fail "$path is left after removal"
done <"$work/files"
if left=$(find /usr -iname '*vellumark*' | grep .); then
  fail "left in /usr after removal: $left"
fi
if [[ -f $icon_cache ]] && grep -q "$app_id" "$icon_cache"; then
  fail "the icon theme's cache still lists the removed icon"
fi
installed && fail "dpkg still lists the package after its removal: it left configuration behind"

((failures == 0)) || exit 1
echo "the package installs, starts and is removed cleanly"
