#!/usr/bin/env bash
# Checks the built Debian package without installing it: what it puts where, what it depends on,
# and what Debian's and freedesktop.org's validators say about it and its metadata.
# Usage: package-contents.test.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "$1")
app_id=app.vellumark.Vellumark
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb --extract "$deb" "$tree"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Files in their standard places.
for path in \
  usr/bin/vellumark \
  usr/share/applications/$app_id.desktop \
  usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/man/man1/vellumark.1.gz \
  usr/share/doc/vellumark/copyright \
  usr/share/doc/vellumark/changelog.gz; do
  [[ -f $tree/$path ]] || fail "the package lacks /$path"
done
[[ -x $tree/usr/bin/vellumark ]] || fail "/usr/bin/vellumark is not executable"
if other=$(find "$tree" -mindepth 1 -maxdepth 1 ! -name usr | grep .); then
  fail "the package installs outside /usr: $other"
fi

# Each rendering is as large as the theme folder it sits in says.
for size in 16 22 24 32 48 64 128 256 512; do
  png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [[ ! -f $png ]]; then
    fail "the package lacks the ${size} px icon"
    continue
  fi
  actual=$(identify -format '%wx%h' "$png")
  [[ $actual == "${size}x${size}" ]] || fail "the ${size} px icon is ${actual}"
done

# The menu entry names the icon, program and window class the package actually provides.
entry=$tree/usr/share/applications/$app_id.desktop
key() { sed -n "s/^$1=//p" "$entry"; }
[[ $(key Icon) == "$app_id" ]] || fail "the menu entry's icon is '$(key Icon)'"
[[ $(key StartupWMClass) == "$app_id" ]] || fail "the menu entry's window class is '$(key StartupWMClass)'"
exec_program=$(key Exec | cut -d' ' -f1)
[[ -x $tree/usr/bin/$exec_program ]] || fail "the menu entry starts '$exec_program', which the package lacks"
for k in 'Name\[es\]' 'GenericName\[es\]' 'Comment\[es\]' 'Keywords\[es\]'; do
  [[ -n $(key "$k") ]] || fail "the menu entry has no ${k//\\/}"
done

# The metadata's newest release is the packaged version.
version=$(dpkg-deb --field "$deb" Version)
metainfo=$tree/usr/share/metainfo/$app_id.metainfo.xml
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[[ $newest == "$version" ]] || fail "the metadata's newest release is '$newest', the package is $version"

# Dependencies: the libraries found by dpkg-shlibdeps, and what is loaded by path at run time.
depends=$(dpkg-deb --field "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in libc6 libstdc++6 libgtk-4-1 libwebkitgtk-6.0-4 libnss3 p11-kit-modules; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

echo "== desktop-file-validate"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the menu entry"
[[ -z $report ]] || fail "desktop-file-validate: $report"

echo "== appstreamcli validate --no-net --pedantic"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses the metadata"
# The metadata together with the menu entry and icons it refers to, as a software centre sees them.
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli refuses the installed tree"

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

((failures == 0)) || exit 1
echo "the package's contents and metadata are sound"
