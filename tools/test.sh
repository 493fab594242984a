#!/usr/bin/env bash
# Installs what is missing (every group of tools/packages.txt), builds the two
# configurations (build/ and the sanitizer build build-asan/, both with warnings as errors)
# and runs every test in both; at the end it says which tests were skipped, and why.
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
    -DPICTORA_WERROR=ON -DPICTORA_TESTS=ON "$@"
  cmake --build "$repo/$dir" -j "$jobs"
}

# build/ installs into /usr, so the Debian package is made from it.
configure_and_build build -DCMAKE_INSTALL_PREFIX=/usr
configure_and_build build-asan -DPICTORA_SANITIZE=ON -DPICTORA_BENCH=OFF

# Each skipped test of every ctest run, as "REASON<tab>FOLDER: TEST" lines.
skipped="$(mktemp)"
trap 'rm -f "$skipped"' EXIT
# ctest in build folder $1 with the rest as its arguments; ctest names the skipped tests at
# its end, and the reason is in each one's output in its log: what gtest printed after
# "Skipped", or a line "SKIPPED: ..." of a script.
run_ctest() {
  local dir="$1" out status=0
  shift
  out="$(mktemp)"
  ctest --test-dir "$repo/$dir" --output-on-failure "$@" | tee "$out" || status=1
  awk -v dir="$dir" '
    FNR == 1 { file++ }
    file == 1 && /^[0-9]+\/[0-9]+ Test: / {
      n = $1; sub(/\/.*/, "", n); name = $0; sub(/^[^:]*: /, "", name); sub(/  #.*/, "", name)
      names[n] = name; take = 0; next
    }
    file == 1 && take { why[n] = $0; take = 0; next }
    file == 1 && /: Skipped$/ { take = 1; next }
    file == 1 && /^SKIPPED: / { why[n] = substr($0, 10); next }
    file == 2 && /\(Skipped\)$/ {
      m = $1; print (m in why ? why[m] : "no reason given") "\t" dir ": " names[m]
    }' "$repo/$dir/Testing/Temporary/LastTest.log" "$out" >>"$skipped" || true
  rm -f "$out"
  return "$status"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
status=0
echo "== tests in build"
run_ctest build -j "$jobs" || status=1
echo "== tests in build-asan"
run_ctest build-asan -j "$jobs" -E '^window_tests$' || status=1
# The window's run goes through the desktop's libraries (X11, D-Bus, GL drivers loaded and
# unloaded at run time), whose allocations kept till exit no suppression can name; every
# other check of the sanitizers stays on.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" run_ctest build-asan -R '^window_tests$' || status=1
# The Debian package from build/: lintian, installed into a scratch root and run there.
echo "== package"
"$repo/tools/package.sh" "$repo/build" || status=1
# The fuzz targets under clang: the kept regression inputs and the bad corpus replayed,
# then a minute of fuzzing each; a finding fails the run.
echo "== fuzzing"
"$repo/tools/fuzz.sh" || status=1
PICTORA_BIN="$repo/build/host/pictora" "$repo/tools/test_web.sh" || status=1

# What did not run: how many, and why (a clone without ../shared/corpus skips the corpus).
if [[ -s "$skipped" ]]; then
  echo "== $(wc -l <"$skipped") tests skipped:"
  sort "$skipped" | awk -F '\t' '
    $1 != reason { if (NR > 1) show(); reason = $1; n = 0; tests = "" }
    { n++; tests = tests "      " $2 "\n" }
    END { show() }
    function show() { printf "  %d: %s\n%s", n, reason, tests }'
else
  echo "== no test skipped"
fi
exit "$status"
