#!/usr/bin/env bash
# The fuzz targets under clang's libFuzzer with ASan and UBSan: builds them in build-fuzz/,
# replays every kept regression input and the bad corpus, then fuzzes each target for
# FUZZ_SECONDS (60) from its seeds. Any finding (a crash, a sanitizer report, a broken
# check, a hang) fails the script; what libFuzzer found is left in build-fuzz/findings/.
#   tools/fuzz.sh                 all of it
#   FUZZ_SECONDS=0 tools/fuzz.sh  build and replay only
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD:-$repo/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
corpus="${PICTORA_CORPUS:-$repo/../shared/corpus}"
jobs="${FUZZ_JOBS:-$(nproc)}"

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPICTORA_FUZZ=ON \
  -DPICTORA_WINDOW=OFF -DPICTORA_BENCH=OFF -DPICTORA_STATIC_RUNTIME=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fsanitize-coverage-ignorelist=$repo/fuzz/coverage-ignore.txt" \
  >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_view fuzz_keys fuzz_dos

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1"
mkdir -p "$build/findings"
status=0

# Every file of the given folders (that exist), run once each.
replay() {
  local target="$1"
  shift
  local files=()
  for dir in "$@"; do
    [ -d "$dir" ] || continue
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$dir" -type f -print0 | sort -z)
  done
  [ "${#files[@]}" -gt 0 ] || return 0
  echo "== replay: $target, ${#files[@]} inputs"
  "$build/fuzz/$target" -timeout=20 "${files[@]}" >"$build/findings/$target-replay.log" 2>&1 || {
    tail -n 40 "$build/findings/$target-replay.log"
    status=1
  }
}

replay fuzz_view "$repo/fuzz/regressions/view" "$corpus/bad" "$repo/samples"
replay fuzz_keys "$repo/fuzz/regressions/keys" "$repo/fuzz/seeds/keys"
replay fuzz_dos "$repo/fuzz/regressions/dos" "$repo/fuzz/seeds/dos"

[ "$seconds" -gt 0 ] || exit "$status"

# target, dictionary, longest input, seed folders...
fuzz() {
  local target="$1" dict="$2" maxlen="$3"
  shift 3
  local work="$build/corpus/$target"
  mkdir -p "$work"
  local seeds=()
  for dir in "$@"; do [ -d "$dir" ] && seeds+=("$dir"); done
  echo "== fuzz: $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="$maxlen" -len_control=0 -dict="$repo/fuzz/$dict" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$work" "${seeds[@]}" \
    >"$build/findings/$target-fuzz.log" 2>&1 || {
    tail -n 60 "$build/findings/$target-fuzz.log"
    status=1
  }
  grep -E "^(#[0-9]+ +DONE|stat::)" "$build/findings/$target-fuzz.log" | head -n 3 || true
}

fuzz fuzz_view gif.dict 200000 "$repo/samples" "$corpus/real" "$corpus/bad" \
  "$repo/fuzz/regressions/view"
fuzz fuzz_keys keys.dict 4096 "$repo/fuzz/seeds/keys" "$repo/fuzz/regressions/keys"
fuzz fuzz_dos dos.dict 4096 "$repo/fuzz/seeds/dos" "$repo/fuzz/regressions/dos"
exit "$status"
