#!/usr/bin/env bash
# Builds the Debian package from a build folder configured for /usr, checks it (lintian,
# the manual, the desktop entry), unpacks it into a scratch root and runs what it
# installed from there: --version, a headless view, a window that finds its module.
# Usage: tools/package.sh [BUILD_DIR]    (default build/)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$repo/build}")"

prefix="$(cmake -N -L "$build" 2>/dev/null | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')"
if [[ "$prefix" != /usr ]]; then
  echo "package.sh: $build installs into '$prefix'; configure it with -DCMAKE_INSTALL_PREFIX=/usr"
  exit 1
fi
cmake --build "$build" -j "$(nproc)"
version="$(cmake -N -L "$build" 2>/dev/null | sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p')"
[[ -n "$version" ]] || version="$("$build/host/pictora" --version | cut -d' ' -f2)"
deb="$build/pictora_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[[ -f "$deb" ]] || { echo "package.sh: cpack made no $deb"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
for dependency in libc6 libpng16-16 libsdl2-2.0-0 libdeflate0 libnettle8; do
  dpkg-deb -f "$deb" Depends | grep -q "$dependency" || fail "Depends lacks $dependency"
done
[[ "$(dpkg-deb -f "$deb" Section)" == graphics ]] || fail "section is not graphics"

# Errors fail the run; warnings are shown.
findings="$(lintian --fail-on error "$deb" 2>&1)" || fail "lintian reports an error"
grep -v 'running with root privileges' <<<"$findings" || true

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
pictora="$root/usr/bin/pictora"
samples="$root/usr/share/pictora/samples"

[[ "$("$pictora" --version)" == "pictora $version" ]] || fail "installed --version: $("$pictora" --version)"
desktop-file-validate "$root/usr/share/applications/pictora.desktop" || fail "desktop entry"
grep -qx 'MimeType=image/gif;' "$root/usr/share/applications/pictora.desktop" ||
  fail "the desktop entry claims more than GIF pictures"
# The licence in Debian's machine-readable form, and every picture the README links to.
doc="$root/usr/share/doc/pictora"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file does not give the MIT licence"
for link in $(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//'); do
  [[ -f "$doc/$link" ]] || fail "README.md links to $link, which is not installed"
done
for size in 16 32 48 256; do
  [[ "$(file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/pictora.png")" == *"$size x $size"* ]] ||
    fail "no $size x $size icon"
done
manual="$root/usr/share/man/man1/pictora.1.gz"
warnings="$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)" || fail "man cannot read the manual"
[[ -z "$warnings" ]] || fail "the manual gives warnings: $warnings"
MANWIDTH=80 man -l "$manual" 2>/dev/null | grep -q -- "--terminal-graphics" || fail "the manual lacks its options"

# A picture given as a FILE: shown at once, then the list with it highlighted. The 4:3
# capture needs the libraries opened only then, which the Depends must bring.
(cd "$scratch" && "$pictora" --headless "$samples/sunset.gif" \
  --keys '<shot:view.png><view:view43.png><Enter><text:list.txt><F0>') || fail "installed headless view: exit $?"
[[ "$(file -b "$scratch/view.png" 2>/dev/null)" == *"640 x 225"* ]] || fail "installed view: no picture"
[[ "$(file -b "$scratch/view43.png" 2>/dev/null)" == *"1280 x 960"* ]] || fail "installed view: no 4:3 picture"
grep -q "SUNSET.GIF" "$scratch/list.txt" 2>/dev/null || fail "installed view: no list"

# The installed program finds its window module beside it.
if ! command -v xvfb-run >/dev/null; then
  fail "xvfb-run is not installed (package xvfb)"
else
  (cd "$scratch" && timeout 60 xvfb-run -a "$pictora" --keys '<F0>' "$samples" >"$scratch/window.log" 2>&1) ||
    fail "installed window: $(cat "$scratch/window.log")"
fi

if ((failures)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package checks passed"
