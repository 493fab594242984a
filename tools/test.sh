#!/usr/bin/env bash
# Installs what is missing, builds the two configurations (build/ and the sanitizer build
# build-asan/, both with warnings as errors) and runs every test in both.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
jobs="$(nproc)"

"$repo/tools/deps.sh"

configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$repo" -B "$repo/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPICTORA_WERROR=ON "$@"
  cmake --build "$repo/$dir" -j "$jobs"
}

configure_and_build build
configure_and_build build-asan -DPICTORA_SANITIZE=ON -DPICTORA_BENCH=OFF

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  ctest --test-dir "$repo/$dir" --output-on-failure -j "$jobs" || status=1
done
exit "$status"
