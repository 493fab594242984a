#!/usr/bin/env bash
# The window front-end in a real X server (Xvfb): what the window shows against headless
# captures of the same moment, the keys the machine gets, the window's shortcuts, idle CPU.
# Usage: run_window_tests.sh PICTORA_BINARY
#
# Nothing here waits for a set time to pass: every check retries until what it waits for
# is there, within a generous bound, so a slow machine only makes it slower.
set -uo pipefail

pictora="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
samples="$here/../../samples"

for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (needs xvfb, xdotool, imagemagick)"
    exit 0
  fi
done

# Under the sanitizers: the desktop's libraries (D-Bus, the GL driver) leave blocks behind
# at exit that are none of ours, so leaks are left to the unit tests; every other error
# still ends the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work="$(mktemp -d)"
trap 'kill "${pid:-}" "${xvfb:-}" 2>/dev/null; rm -rf "$work"' EXIT
cp "$samples"/*.gif "$work/"
cd "$work" || exit 1
# Screenshots of runs without --capture-dir land here, never in the user's pictures.
export XDG_PICTURES_DIR="$work/pictures"
shots="$XDG_PICTURES_DIR/pictora"
failures=0
pid=""

# A server of our own: Xvfb picks a free display and names it on fd 3 once it accepts
# clients, so nothing races for a display number or waits on a start-up signal. Without
# auto-repeat: xdotool lets go of Alt before the key, and a key it holds longer than the
# repeat delay (a busy machine) would type itself again, alone.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -r 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for ((i = 0; i < 200; ++i)); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "FAIL: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

# Every call into the X server is bounded: a stalled tool fails its try instead of
# hanging the run.
xdo() { timeout 10 xdotool "$@"; }

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Retries a command until it succeeds: up to 20 s.
until_true() {
  local i
  for ((i = 0; i < 200; ++i)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts pictora in a window with the given options and waits for its window to be shown.
# Its standard input is the file start_stdin names (a background job's is otherwise
# /dev/null).
start() {
  "$pictora" "$@" <"${start_stdin:-/dev/null}" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  window=""
  find_window() {
    window="$(xdo search --onlyvisible --pid "$pid" --name PICTORA 2>/dev/null | head -1)"
    [[ -n "$window" ]]
  }
  if ! until_true find_window; then
    # One more start before giving up: a window that never appeared is retried once.
    echo "note: no window for: $* (stderr: $(tr '\n' ' ' <"$work/stderr")); starting again"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    "$pictora" "$@" <"${start_stdin:-/dev/null}" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    if ! until_true find_window; then
      fail "no window for: $*"
      cat "$work/stderr"
      return 1
    fi
  fi
  xdo windowfocus --sync "$window" 2>/dev/null
  return 0
}

# Starts pictora and waits until it first waits for a key: the keys typed then all count.
start_ready() {
  rm -f "$work/ready.png"
  start "$@" --keys "<shot:$work/ready.png>" || return 1
  until_true test -f "$work/ready.png" || { fail "pictora never waited for a key"; return 1; }
}

# Waits for the program to end; its exit code in $code.
finish() {
  local i
  for ((i = 0; i < 200; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "pictora did not end"
  fi
  wait "$pid"
  code=$?
  pid=""
}

# The headless capture of the moment a key script reaches: ref.png, line-doubled to the
# 640 x 450 frame as frame-NAME.png.
reference() {
  local name="$1" keys="$2"
  "$pictora" --headless --keys "$keys<shot:$work/ref-$name.png>" >/dev/null 2>&1
  [[ -f "ref-$name.png" ]] || { fail "headless run of $name wrote no capture"; return 1; }
  convert "ref-$name.png" -sample 640x450\! "frame-$name.png"
}

# Pixels of two pictures that differ by more than 30 % (smoothing blurs edges a little).
differing() { compare -metric AE -fuzz 30% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The window's capture, its frame area (geometry WxH+X+Y) brought down to 640 x 450 with
# FILTER, matches frame-NAME.png but for at most LIMIT pixels (the blinking cursor's cell).
window_matches() {
  local name="$1" geometry="$2" filter="$3" limit="$4"
  # import can stall on a window that changes under it; the retry loop takes the next try.
  timeout 10 import -window "$window" "$work/window.png" 2>/dev/null || return 1
  convert "$work/window.png" -crop "$geometry" +repage $filter "$work/seen.png" || return 1
  local n
  n="$(differing "$work/seen.png" "frame-$name.png")"
  [[ "$n" =~ ^[0-9]+$ ]] && ((n <= limit))
}

# The exact-display screenshots in a folder (their 4:3 twins end in -4x3.png).
exact_shots() { ls "$1"/pictora-*.png 2>/dev/null | grep -v -- '-4x3\.png$'; }

title_has() { xdo getwindowname "$window" 2>/dev/null | grep -qF -- "$1"; }
title_plain() { title_has "F0 or End quits"; }

# The server answers before the first window starts.
until_true xdo getdisplaygeometry >/dev/null || fail "the X server does not answer"

# ---- What the window shows: the list, a picture on the normal display, one on the
# interlaced display, each as the headless capture of the same moment.
#   name     keys before the capture       options                         frame area       downscale
views=(
  "list    |                             |--aspect square --scale integer|1280x900+0+0   |-sample 640x450!"
  "plasma  |<Enter>                      |--aspect square --scale integer|1280x900+0+0   |-sample 640x450!"
  "rings   |<Right><Enter>y              |--aspect square --scale integer|1280x900+0+0   |-sample 640x450!"
  "list    |                             |                               |1200x900+0+0   |-filter box -resize 640x450!"
  "plasma  |<Enter>                      |                               |1200x900+0+0   |-filter box -resize 640x450!"
  "rings   |<Right><Enter>y              |                               |1200x900+0+0   |-filter box -resize 640x450!"
  "tiles16 |<Right><Right><Right><Right><Enter>|--scale stretch             |1200x900+0+0   |-filter box -resize 640x450!"
)
for row in "${views[@]}"; do
  IFS='|' read -r name keys options geometry filter <<<"$row"
  name="${name// /}"; keys="${keys// /}"; geometry="${geometry// /}"
  reference "$name" "$keys" || continue
  # shellcheck disable=SC2086  # the options are words
  start $options --keys "$keys<shot:$work/shot-$name.png>" || continue
  until_true test -f "shot-$name.png" || fail "$name: the window run wrote no capture"
  if ! until_true window_matches "$name" "$geometry" "$filter" 144; then
    fail "$name ($options): the window does not show the headless capture"
    cp "$work/window.png" "/tmp/pictora-window-$name.png" 2>/dev/null
  fi
  [[ "$(differing "shot-$name.png" "ref-$name.png")" == 0 ]] || fail "$name: window and headless runs differ"
  kill -TERM "$pid"
  finish
done

# ---- Keys: live keys from the X server reach the machine as its raw bytes. The display
# after them (Alt+S, exact) is the headless capture after the same raw keys. Alt+Right and
# Alt+Left at the directory prompt type nothing into its answer.
#   name     xdotool keys                                      the same as a key script
keys=(
  "arrows |Right Right Down Left Up Right                      |<Right><Right><Down><Left><Up><Right>"
  "home   |Right Right Home                                    |<Right><Right><Home>"
  "prompt |F5 a b BackSpace c asciitilde shift+x Tab           |<F5>ab<BS>c~X<Tab>"
  "altf5  |alt+5 q r Delete Insert                             |<F5>qr<Del><Ins>"
  "ctrl   |F5 ctrl+a ctrl+z ctrl+bracketleft                   |<F5><0x01><0x1A><0x1B>"
  "walk   |F5 a alt+Right alt+Left b                           |<F5>ab"
)
for row in "${keys[@]}"; do
  IFS='|' read -r name xkeys script <<<"$row"
  name="${name// /}"; script="${script// /}"
  reference "key-$name" "$script" || continue
  start_ready || continue
  # shellcheck disable=SC2086  # the keys are words
  xdo key --delay 30 $xkeys alt+s
  shot_written() { shot="$(exact_shots "$shots" | head -1)"; [[ -n "$shot" ]]; }
  if ! until_true shot_written; then
    fail "$name: Alt+S wrote no screenshot"
  elif [[ "$(differing "$shot" "ref-key-$name.png")" != 0 ]]; then
    fail "$name: the keys '$xkeys' did not give what '$script' gives"
    cp "$shot" "/tmp/pictora-keys-$name.png" 2>/dev/null
  fi
  until_true test -f "${shot%.png}-4x3.png" || fail "$name: no 4:3 screenshot"
  kill -TERM "$pid"
  finish
  rm -rf "$shots"
done

# ---- Ways out: F0 (End, Alt+0) ends the program with 0; Ctrl+C, Ctrl+Break and closing
# (SIGTERM comes to the window as a close) are user breaks, 35.
exits=(
  "End        |0"
  "alt+0      |0"
  "ctrl+c     |35"
  "Pause      |35"
  "ctrl+Pause |35"
  "close      |35"
)
for row in "${exits[@]}"; do
  IFS='|' read -r key expected <<<"$row"
  key="${key// /}"; expected="${expected// /}"
  start_ready || continue
  if [[ "$key" == close ]]; then kill -TERM "$pid"; else xdo key "$key"; fi
  finish
  [[ "$code" == "$expected" ]] || fail "$key: exit code $code, not $expected"
done

# ---- The program's own ending with a message on its screen: the window stays, showing it
# with a notice that any key closes it; the text reaches standard error as well.
if start --memory=0 --keys "<Enter>"; then
  until_true title_has "any key closes" || fail "ending: no notice that any key closes"
  kill -0 "$pid" 2>/dev/null || fail "ending: the window did not stay"
  xdo key space
  finish
  [[ "$code" == 0 ]] || fail "ending: exit code $code, not 0"
  grep -qF "Insufficient memory available!" "$work/stderr" ||
    fail "ending: the screen's text is not on standard error"
fi

# ---- The title names the highlighted file by its long host name and its folder; a move
# says the new one; a FILE given starts on it.
mkdir -p "$work/long names"
cp "$samples/sunset.gif" "$work/long names/a sunset by the sea.gif"
cp "$samples/plasma.gif" "$work/long names/b plasma, long.gif"
if start "$work/long names"; then
  until_true title_has "a sunset by the sea.gif in $work/long names - F0" ||
    fail "title: no long name of the highlighted file"
  xdo key Right
  until_true title_has "b plasma, long.gif in $work/long names" || fail "title: the move is not told"
  kill -TERM "$pid"
  finish
fi
if start "$work/long names/b plasma, long.gif"; then
  until_true title_has "b plasma, long.gif in $work/long names" ||
    fail "title: the FILE given is not named"
  kill -TERM "$pid"
  finish
fi

# ---- Shortcuts. Alt+F: scaling sharp -> integer (640 x 450 at 1x, centred in 1200 x 900,
# so exact) -> stretch. Alt+Enter: full screen and back, the window still drawn. Alt+S:
# both kinds into the capture folder (made for it), under new names each time; the title
# says where.
reference list "" || true
start_ready --capture-dir "$work/caps" || exit 1
xdo key alt+f
until_true title_has "scaling: integer" || fail "Alt+F: no notice of integer scaling"
until_true title_plain || fail "Alt+F: the notice stays"
until_true window_matches list 640x450+280+225 "" 144 || fail "Alt+F: integer scaling not shown"
xdo key alt+f
until_true title_has "scaling: stretch" || fail "Alt+F: no notice of stretching"
xdo key alt+f
until_true title_has "scaling: sharp" || fail "Alt+F: no notice of sharp scaling"
until_true title_plain || fail "Alt+F: the notice stays"
xdo key alt+Return
until_true title_has "full screen" || fail "Alt+Enter: no notice of full screen"
xdo key alt+Return
until_true title_has "in a window" || fail "Alt+Enter: no notice of the window"
until_true title_plain || fail "Alt+Enter: the notice stays"
until_true window_matches list 1200x900+0+0 "-filter box -resize 640x450!" 144 ||
  fail "Alt+Enter: the frame is not drawn afterwards"
xdo key alt+s
count_shots() { (($(ls "$work/caps"/pictora-*.png 2>/dev/null | wc -l) == $1)); }
until_true count_shots 2 || fail "Alt+S: the two pictures are not in the capture folder"
until_true title_has "saved $work/caps/pictora-" || fail "Alt+S: the title does not say where"
xdo key alt+s
until_true count_shots 4 || fail "Alt+S again: not two more pictures beside the first two"
for shot in $(exact_shots "$work/caps"); do
  [[ "$(differing "$shot" ref-list.png)" == 0 ]] || fail "Alt+S: $shot is not the exact display"
  [[ "$(identify -format %wx%h "${shot%.png}-4x3.png" 2>/dev/null)" == 1280x960 ]] ||
    fail "Alt+S: ${shot%.png}-4x3.png is not 1280 x 960"
done

# ---- Idle: waiting for a key, the program sleeps. CPU time (user + system, all threads)
# over 10 s of the file list, whose cursor blinks; stated, and bounded loosely, as a
# software renderer draws every blink on the CPU.
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep 10
after="$(ticks)"
percent=$(((after - before) * 100 / (10 * hz)))
echo "idle CPU over 10 s: $((after - before)) ticks of $((10 * hz)) ($percent %)"
((percent <= 15)) || fail "idle CPU $percent %"
kill -TERM "$pid"
finish

# ---- Limits: a folder of more pictures than the list holds says so, in the title too.
mkdir -p "$work/many"
for i in $(seq 100 180); do cp "$samples/sunset.gif" "$work/many/p$i.gif"; done
if start_ready "$work/many"; then
  until_true title_has "80 of 81 pictures listed" || fail "no notice of the pictures not listed"
  kill -TERM "$pid"
  finish
fi

# ---- --fullscreen with no window manager (this X server runs none): nobody grants the
# desktop's full screen, so the window itself covers the display (1600 x 1200) and the
# frame is laid out for the size it has; Alt+Enter gives the window back, and again.
reference list "" || true
display_size="$(xdo getdisplaygeometry | tr ' ' x)"
window_size() { xdo getwindowgeometry --shell "$window" 2>/dev/null | awk -F= '/WIDTH|HEIGHT/ {printf "%s%s", sep, $2; sep="x"}'; }
window_at() {
  local place
  place="$(xdo getwindowgeometry --shell "$window" 2>/dev/null)"
  [[ "$(window_size)" == "$1" ]] && grep -qx "X=$2" <<<"$place" && grep -qx "Y=$3" <<<"$place"
}
#   options           frame area: full screen, downscale        in the 1200 x 900 window
fullscreens=(
  "                |1600x1200+0+0   |-filter box -resize 640x450!|1200x900+0+0|-filter box -resize 640x450!"
  "--scale integer |1280x900+160+150|-sample 640x450!            |640x450+280+225|"
)
for row in "${fullscreens[@]}"; do
  IFS='|' read -r options geometry filter windowed windowed_filter <<<"$row"
  geometry="${geometry// /}"; windowed="${windowed// /}"
  # shellcheck disable=SC2086  # the options are words
  start_ready --fullscreen $options || continue
  find_window  # the window shown now, should an earlier one have been made anew
  until_true window_at "$display_size" 0 0 ||
    fail "--fullscreen $options: the window is $(window_size), not the display's $display_size"
  until_true window_matches list "$geometry" "$filter" 144 ||
    fail "--fullscreen $options: the frame is not laid out for the window"
  xdo key alt+Return
  until_true window_at 1200x900 200 150 || fail "--fullscreen $options: Alt+Enter: not back in a window"
  until_true window_matches list "$windowed" "$windowed_filter" 144 ||
    fail "--fullscreen $options: Alt+Enter: the frame is not laid out for the window"
  xdo key alt+Return
  until_true window_at "$display_size" 0 0 || fail "--fullscreen $options: Alt+Enter again: not full"
  kill -TERM "$pid"
  finish
done

# ---- Standard error holds lines of ours only, never the libraries' own. A picture ends
# with the bell: with no sound device (a machine without a sound card) that is said once.
if start --keys "<Enter><shot:$work/bell1.png>x<Enter><shot:$work/bell2.png>x<F0>"; then
  finish
  [[ "$code" == 0 ]] || fail "bells: exit code $code, not 0"
  grep -v '^pictora: ' "$work/stderr" && fail "bells: lines not of ours on standard error"
  (($(wc -l <"$work/stderr") <= 1)) || fail "bells: more than one line on standard error"
fi
# No desktop named and no terminal: the window's libraries are not even loaded, and one
# line says why nothing can be shown. A display named that does not answer (a number no
# server has): one line as well.
dead=9000
while [[ -e "/tmp/.X11-unix/X$dead" ]]; do dead=$((dead + 1)); done
no_display=(
  "unset   |neither DISPLAY nor WAYLAND_DISPLAY is set"
  ":$dead  |cannot connect to the display :$dead"
)
for row in "${no_display[@]}"; do
  IFS='|' read -r named why <<<"$row"
  named="${named// /}"
  rm -f "$work"/ld.*
  if [[ "$named" == unset ]]; then
    env -u DISPLAY LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$pictora" </dev/null \
      >/dev/null 2>"$work/stderr"
  else
    DISPLAY="$named" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$pictora" </dev/null \
      >/dev/null 2>"$work/stderr"
  fi
  code=$?
  [[ "$code" == 1 ]] || fail "display $named, no terminal: exit code $code, not 1"
  [[ "$(wc -l <"$work/stderr")" == 1 ]] && grep -qF "($why)" "$work/stderr" ||
    fail "display $named, no terminal: standard error is not one line saying '$why':
$(cat "$work/stderr")"
  if [[ "$named" == unset ]] && grep -q 'pictora-window\|libSDL2' "$work"/ld.*; then
    fail "no display named: the window module was loaded"
  fi
done

# ---- A picture on standard input: shown at once, as the file itself is; live keys then
# leave it for the list, where STDIN.GIF is the one name, and end the run.
reference stdin "<Right><Right><Right><Enter>"
start_stdin="$samples/sunset.gif"
if start - --keys "<shot:$work/shot-stdin.png>"; then
  start_stdin=""
  until_true test -f "shot-stdin.png" || fail "stdin: the window run wrote no capture"
  [[ "$(differing "shot-stdin.png" "ref-stdin.png")" == 0 ]] || fail "stdin: not the picture piped in"
  until_true window_matches stdin 1200x900+0+0 "-filter box -resize 640x450!" 144 ||
    fail "stdin: the window does not show the picture"
  xdo key End
  until_true title_has "STDIN.GIF" || fail "stdin: the list does not hold STDIN.GIF"
  xdo key End
  finish
  ((code == 0)) || fail "stdin: exit status $code, not 0"
fi
start_stdin=""

# ---- Alt+S at its place among the keys: two in one burst with moves between are the
# screens before and after the moves. A failed one ends the run with 1. Alt+Right and
# Alt+Left type what a user would for the next and the previous picture.
in_order() { exact_shots "$1" | awk '{ print length($0) " " $0 }' | sort -n | cut -d' ' -f2; }
reference list "" || true
reference moved "<Right><Right>" || true
if start_ready --capture-dir "$work/order"; then
  xdo key alt+s Right Right alt+s
  two_shots() { (($(exact_shots "$work/order" | wc -l) == 2)); }
  if ! until_true two_shots; then
    fail "Alt+S twice with moves between: not two screenshots"
  else
    mapfile -t taken < <(in_order "$work/order")
    [[ "$(differing "${taken[0]}" ref-list.png)" == 0 ]] || fail "the first Alt+S is not the list"
    [[ "$(differing "${taken[1]}" ref-moved.png)" == 0 ]] ||
      fail "the second Alt+S is not the screen after the moves"
  fi
  kill -TERM "$pid"
  finish
fi
echo "not a folder" >"$work/a-file"
if start_ready --capture-dir "$work/a-file"; then
  xdo key alt+s
  until_true title_has "screenshot failed" || fail "a failed Alt+S is not said"
  xdo key End
  finish
  [[ "$code" == 1 ]] || fail "a failed Alt+S: exit code $code, not 1"
fi
reference next "<Right><Enter>" || true
reference previous "<Enter>" || true
if start_ready --capture-dir "$work/walk"; then
  shots_taken() { (($(exact_shots "$work/walk" | wc -l) == $1)); }
  xdo key alt+Right alt+s
  until_true shots_taken 1 || fail "Alt+Right, Alt+S: no screenshot"
  shot="$(in_order "$work/walk" | sed -n 1p)"
  [[ "$(differing "$shot" ref-next.png)" == 0 ]] || fail "Alt+Right: not the next picture"
  # PLASMA is drawn at once, but an Alt+S that comes while it still draws takes the part
  # drawn so far: Alt+S again until one shows the whole of it (no other picture ever does).
  xdo key alt+Left alt+s
  until_true shots_taken 2 || fail "Alt+Left, Alt+S: no second screenshot"
  previous_shown() { [[ "$(differing "$(in_order "$work/walk" | tail -n 1)" ref-previous.png)" == 0 ]]; }
  for ((try = 0; try < 20; ++try)); do
    previous_shown && break
    taken="$(exact_shots "$work/walk" | wc -l)"
    xdo key alt+s
    until_true shots_taken $((taken + 1)) || break
  done
  previous_shown || fail "Alt+Left: not the previous picture"
  kill -TERM "$pid"
  finish
fi

# ---- Every notice kind of the host's one table (tests/host/notice_table.txt), in the
# title; over the frame, a notice never covers the program's title rows.
table="$here/../host/notice_table.txt"
make_notice_folders() {
  mkdir -p "$work/notices/samples" "$work/notices/many" "$work/notices/gif89a"
  cp "$samples"/*.gif "$work/notices/samples/"
  for i in $(seq 100 180); do cp "$samples/sunset.gif" "$work/notices/many/p$i.gif"; done
  { printf 'GIF89a'; tail -c +7 "$samples/sunset.gif"; } >"$work/notices/gif89a/new.gif"
}
make_notice_folders
while IFS='|' read -r kind _ folder nkeys text; do
  kind="${kind// /}"; folder="${folder// /}"
  [[ -z "$kind" || "$kind" == \#* ]] && continue
  text="$(echo "$text" | sed 's/^ *//; s/ *$//')"
  start_ready --capture-dir "$work/notice-caps" "$work/notices/$folder" || continue
  for key in $nkeys; do
    case "$key" in
      Enter) xdo key Return ;;
      Esc) xdo key Escape ;;
      Alt+S) xdo key alt+s ;;
      *) xdo key "$key" ;;
    esac
  done
  until_true title_has "$text" || fail "notice $kind: the title does not say '$text': $(xdo getwindowname "$window")"
  kill -TERM "$pid"
  finish
done <"$table"

# A notice over the list (Alt+F's, at integer scaling: the frame at 1x, centred): the
# title rows (two rows of nine lines, doubled) stay as the program drew them.
reference list "" || true
convert frame-list.png -crop 640x36+0+0 +repage "$work/title-rows.png"
if start_ready --capture-dir "$work/caps"; then
  xdo key alt+f
  title_rows_clear() {
    title_has "scaling: integer" || return 1
    timeout 10 import -window "$window" "$work/window.png" 2>/dev/null || return 1
    convert "$work/window.png" -crop 640x36+280+225 +repage "$work/seen-title.png" || return 1
    [[ "$(differing "$work/seen-title.png" "$work/title-rows.png")" == 0 ]]
  }
  until_true title_rows_clear || fail "a notice covers the program's title rows"
  kill -TERM "$pid"
  finish
fi

if ((failures)); then
  echo "$failures window test(s) failed"
  exit 1
fi
echo "window tests passed"
