#!/usr/bin/env bash
# The window against the headless program on one picture, and the idle window's processor
# time, on an X server of its own (Xvfb, software rendering).
# Usage: bench/window_bench.sh PICTORA PICTURE.gif [RUNS]
#
# The drawing (the decoder's run, from the last answer to the bell) in the window and
# headless, in runs taken in turn; perf probes time it, so this runs as root.
set -euo pipefail
pictora="$(realpath "$1")"
picture="$(realpath "$2")"
runs="${3:-20}"

work="$(mktemp -d)"
trap 'kill "${pid:-}" "${xvfb:-}" 2>/dev/null; rm -rf "$work"' EXIT
cp "$picture" "$work/a.gif"
cd "$work"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for ((i = 0; i < 100; ++i)); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

# The answers for the picture: yes to every question.
answers="$(python3 - "$work/a.gif" <<'EOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
# The image descriptor follows the header, the global table and any extensions.
at = 13 + (3 << ((b[10] & 7) + 1) if b[10] & 0x80 else 0)
while b[at] == 0x21:
    at += 2
    while b[at]:
        at += b[at] + 1
    at += 1
w, h = struct.unpack('<HH', b[at + 5:at + 9])
print(('y' if h > 225 else '') + ('y' if w > 640 else ''))
EOF
)"

# The drawing is the decoder's run, timed by probes on its entry and return.
perf probe -q -x "$pictora" --del 'probe_pictora:*' 2>/dev/null || true
perf probe -q -x "$pictora" --add DecodeImage --add 'DecodeImage%return'
drawing_us() {
  perf record -q -o "$work/probe.data" -e 'probe_pictora:DecodeImage*' -- "$pictora" "$@" \
    >/dev/null 2>&1 </dev/null || true
  perf script -i "$work/probe.data" -F time 2>/dev/null |
    awk '{sub(":", "", $1); t[NR] = $1} END {printf "%d\n", (t[2] - t[1]) * 1e6}'
}
# The capture holds the keys after it back until the bell: typed at once, a key would be
# taken by the poll during decoding.
keys="<Enter>$answers<text:$work/text> <F0>"
window=0
headless=0
for ((r = 0; r < runs; ++r)); do
  window=$((window + $(drawing_us --keys "$keys")))
  headless=$((headless + $(drawing_us --headless --keys "$keys")))
done
perf probe -q -x "$pictora" --del 'probe_pictora:*' 2>/dev/null || true
echo "drawing: window $((window / runs)) us, headless $((headless / runs)) us (mean of $runs each, in turn)"
echo "drawing in the window takes $(echo "scale=1; 100 * ($window - $headless) / $headless" | bc) % longer"

# Idle: the list shown, the cursor blinking, nobody typing.
"$pictora" >/dev/null 2>&1 </dev/null &
pid=$!
sleep 3
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
echo "idle window: $(echo "scale=2; 100 * ($after - $before) / (10 * $hz)" | bc) % of a core over 10 s"
