#!/usr/bin/env bash
# The window front-end soaked in a real X server (Xvfb, no window manager): floods of
# resizes while a picture draws, random keys and mouse events with the focus taken away
# now and then, and the window closed in the middle of a drawing (as a desktop closes it,
# by SIGTERM, and destroyed outright). Passes when the program never crashes, always ends
# with the documented exit status, and writes nothing but its own lines on standard
# error; prints what it did and the program's memory.
#
# Usage: soak.sh PICTORA_BINARY [EVENTS [CLOSES [RESIZES]]]
#   EVENTS random keys and mouse events (10000), CLOSES closes mid-drawing (30), RESIZES
#   resizes during drawings (2000). ctest runs a short soak; the whole one takes minutes.
set -uo pipefail

pictora="$(realpath "$1")"
events="${2:-10000}"
closes="${3:-30}"
resizes="${4:-2000}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
samples="$here/../../samples"

for tool in Xvfb xdotool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (needs xvfb, xdotool, python3)"
    exit 0
  fi
done
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work="$(mktemp -d)"
trap 'kill ${pid:-} ${thief:-} ${xvfb:-} 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/pics"
: >"$work/stderr"
cp "$samples"/*.gif "$work/pics/"
cd "$work/pics" || exit 1
export XDG_PICTURES_DIR="$work/shots"
failures=0
pid=""
start_s=$SECONDS

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A picture that takes a while to draw for its size: one colour, 65535 pixels wide, its
# codes naming ever longer strings (about half a second natively). SLOW.GIF sorts fourth.
python3 - "$work/pics/slow.gif" <<'EOF'
import struct, sys
width, height = 65535, 8000
out = bytearray(b"GIF87a") + struct.pack("<HH", width, height)
out += bytes([0x80, 0, 0, 0, 0, 255, 255, 255, 255])
out += b"\x2c" + struct.pack("<HHHH", 0, 0, width, height) + b"\x00\x02"
data, acc, bits, width_bits, free = bytearray(), 0, 0, 3, 6
def put(code):
    global acc, bits
    acc |= code << bits
    bits += width_bits
    while bits >= 8:
        data.append(acc & 255)
        acc >>= 8
        bits -= 8
put(4)
put(0)
pixels = 1
for code in range(6, 4096):
    put(code)
    pixels += code - 4
    free += 1
    if free >= 1 << width_bits and width_bits < 12:
        width_bits += 1
while pixels < width * height:
    put(4095)
    pixels += 4091
put(5)
if bits:
    data.append(acc & 255)
for i in range(0, len(data), 255):
    out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
open(sys.argv[1], "wb").write(out + b"\x00\x3b")
EOF
slow_keys="<Right><Right><Right><Enter>yy"

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for ((i = 0; i < 200; ++i)); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

xdo() { timeout 60 xdotool "$@" 2>/dev/null; }

# Exit statuses seen, by status; runs, and the largest peak memory of a run.
declare -A statuses=()
runs=0
peak_kib=0

# Starts pictora with the given options; waits for its window ($window).
start() {
  run_stderr_from=$(($(wc -l <"$work/stderr") + 1))
  "$pictora" --capture-dir "$work/caps" "$@" >/dev/null 2>>"$work/stderr" &
  pid=$!
  runs=$((runs + 1))
  window=""
  local i
  # Up to 30 s: a start under the sanitizers on a busy machine takes seconds.
  for ((i = 0; i < 600; ++i)); do
    window="$(xdo search --onlyvisible --pid "$pid" --name PICTORA | head -1)"
    [[ -n "$window" ]] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "no window for: $*"
  return 1
}

# The peak memory of the running program, noted.
note_memory() {
  local kib
  kib="$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
  [[ -n "$kib" ]] && ((kib > peak_kib)) && peak_kib=$kib
}

# Waits for the program to end (up to 20 s) and checks its status is one of the allowed.
finish() {
  local allowed="$1" what="$2" i
  for ((i = 0; i < 200; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: the program did not end"
    kill -KILL "$pid"
  fi
  wait "$pid"
  local code=$?
  pid=""
  statuses[$code]=$((${statuses[$code]:-0} + 1))
  # A screenshot taken while the soak empties the capture folder may fail; the program
  # then says so and ends with 1 instead of 0, as documented.
  if ((code == 1)) && [[ " $allowed " == *" 0 "* ]] &&
    tail -n "+$run_stderr_from" "$work/stderr" | grep -q '^pictora: .* could not be saved$'; then
    return 0
  fi
  [[ " $allowed " == *" $code "* ]] || fail "$what: exit status $code (allowed: $allowed)"
}

# ---- Resize floods while pictures draw: the window resized to random sizes as fast as
# the server takes it, the drawing going on; the program then still answers (Alt+S).
done_resizes=0
while ((done_resizes < resizes)); do
  start --keys "$slow_keys" || break
  chain=()
  for ((i = 0; i < 100; ++i)); do
    chain+=(windowsize "$window" $((200 + RANDOM % 1400)) $((150 + RANDOM % 1050)))
  done
  xdo "${chain[@]}"
  done_resizes=$((done_resizes + 100))
  note_memory
  kill -0 "$pid" 2>/dev/null || fail "resize flood: the program ended"
  kill -TERM "$pid"
  finish 35 "resize flood"
done

# ---- Random keys and mouse events, in chains of 50, with the focus taken by another
# window between chains now and then. Left out are only the keys that end the program
# (End, Alt+0, Ctrl+C, Pause); should it end all the same, its status must be 0 or 35.
keys=(Up Down Left Right Return Escape y n Y N space BackSpace Tab F5 Home Insert Delete
  Prior Next a b c x z 1 2 period backslash colon F1 F2 F3 F4 F6 F7 F8 F9 F11 F12
  KP_Enter KP_1 KP_5 alt+Return alt+f alt+s alt+5 shift+Right shift+F5 ctrl+a ctrl+z)
thief=""
if command -v xterm >/dev/null; then
  xterm -geometry 40x10+0+0 -e sleep 100000 >/dev/null 2>&1 &
  thief=$!
fi
thief_window=""
sent=0
focus_losses=0
start || exit 1
while ((sent < events)); do
  if ! kill -0 "$pid" 2>/dev/null; then
    finish "0 35" "random events"
    start || break
  fi
  chain=()
  for ((i = 0; i < 50 && sent < events; ++i, ++sent)); do
    case $((RANDOM % 4)) in
      0) chain+=(mousemove --window "$window" $((RANDOM % 1300)) $((RANDOM % 1000))) ;;
      1) chain+=(click $((1 + RANDOM % 5))) ;;
      *) chain+=(key --delay 1 "${keys[RANDOM % ${#keys[@]}]}") ;;
    esac
  done
  xdo windowfocus "$window"
  xdo "${chain[@]}"
  if [[ -n "$thief" ]] && ((RANDOM % 4 == 0)); then
    [[ -n "$thief_window" ]] || thief_window="$(xdo search --onlyvisible --class xterm | head -1)"
    [[ -n "$thief_window" ]] && xdo windowfocus "$thief_window" && focus_losses=$((focus_losses + 1))
  fi
  note_memory
  rm -rf "$work/caps"
done
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  finish "0 35" "random events"
fi

# ---- Closed mid-drawing: a desktop's close (WM_DELETE_WINDOW), SIGTERM, and the window
# destroyed under the program, each while the slow picture draws: a user break, 35.
for ((n = 0; n < closes; ++n)); do
  start --keys "$slow_keys" || continue
  sleep "0.$((RANDOM % 5))"
  case $((n % 3)) in
    0) how="closed"; python3 "$here/close_window.py" "$window" ;;
    1) how="SIGTERM"; kill -TERM "$pid" ;;
    2) how="destroyed"; python3 "$here/close_window.py" "$window" --destroy ;;
  esac
  finish 35 "window $how mid-drawing"
done

# Standard error: the program's own lines only (no library's, no sanitizer's report).
if grep -v '^pictora: ' "$work/stderr" | head -5 | grep -q .; then
  fail "lines not of ours on standard error:"
  grep -v '^pictora: ' "$work/stderr" | sort | uniq -c | sort -rn | head -10
fi

summary=""
for code in "${!statuses[@]}"; do summary+=" $code:${statuses[$code]}"; done
echo "soak: $done_resizes resizes while drawing, $sent random events ($focus_losses focus" \
  "losses), $closes closes mid-drawing; $runs runs, exit statuses (status:runs)$summary;" \
  "peak memory of a run $((peak_kib / 1024)) MiB; $((SECONDS - start_s)) s"
if ((failures)); then
  echo "$failures soak check(s) failed"
  exit 1
fi
echo "soak passed"
