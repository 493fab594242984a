#!/usr/bin/env bash
# Installs what is missing, builds the two configurations (build/ and the sanitizer build
# build-asan/, both with warnings as errors) and runs every test in both.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
jobs="$(nproc)"

"$repo/tools/deps.sh"

echo "== formatting"
"$repo/tools/format.sh" --check

configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$repo" -B "$repo/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPICTORA_WERROR=ON "$@"
  cmake --build "$repo/$dir" -j "$jobs"
}

# build/ installs into /usr, so the Debian package is made from it.
configure_and_build build -DCMAKE_INSTALL_PREFIX=/usr
configure_and_build build-asan -DPICTORA_SANITIZE=ON -DPICTORA_BENCH=OFF

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
echo "== tests in build"
ctest --test-dir "$repo/build" --output-on-failure -j "$jobs" || status=1
echo "== tests in build-asan"
ctest --test-dir "$repo/build-asan" --output-on-failure -j "$jobs" -E '^window_tests$' || status=1
# The window's run goes through the desktop's libraries (X11, D-Bus, GL drivers loaded and
# unloaded at run time), whose allocations kept till exit no suppression can name; every
# other check of the sanitizers stays on.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  ctest --test-dir "$repo/build-asan" --output-on-failure -R '^window_tests$' || status=1
# The Debian package from build/: lintian, installed into a scratch root and run there.
echo "== package"
"$repo/tools/package.sh" "$repo/build" || status=1
# The fuzz targets under clang: the kept regression inputs and the bad corpus replayed,
# then a minute of fuzzing each; a finding fails the run.
echo "== fuzzing"
"$repo/tools/fuzz.sh" || status=1
PICTORA_BIN="$repo/build/host/pictora" "$repo/tools/test_web.sh" || status=1
exit "$status"
