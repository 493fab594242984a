#!/usr/bin/env bash
# The README's commands on a fresh machine, as a new user meets them. Makes a minimal
# Debian 12 in a scratch folder (debootstrap --variant=minbase, from the archive this
# machine uses), clones the repository into it (its committed HEAD, without ../shared),
# gives it this machine's certificate authorities and runs there:
#   run      the run command headless, ./tools/run.sh --headless --keys ...: the list, a
#            picture and back, each capture the same as this machine's build writes; the
#            window and terminal modules built and loadable, warnings not made errors
#   install  the README's "Installing" steps: the package built and installed with
#            apt-get install ./...deb, pictora --version, a headless view of the installed
#            samples
#   tests    with --tests: the test command, ./tools/test.sh
# and reports each one's time and download (the .deb files apt fetched, and npm's).
# Needs root. The fresh system lives in mount and process namespaces of its own, which end
# with it: nothing stays mounted or running; the scratch folder goes too (--keep keeps it).
#   tools/fresh.sh [--tests] [--keep]
#   FRESH_JOBS=N  the cores the fresh system may use (default all)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
self="$repo/tools/fresh.sh"

# The keys of the run command's check, and where inside the fresh system its captures go.
keys_for() {
  echo "<shot:$1/list.png><Enter><shot:$1/picture.png><Esc><shot:$1/back.png><F0>"
}

# -------- inside the namespaces: mounts, then each step in the fresh system by chroot --------
if [[ "${1:-}" == --inside ]]; then
  root="$2"
  shift 2
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  status=0
  for step in "$@"; do
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive ${FRESH_CA_ENV:-} \
      bash /root/fresh-step.sh "$step" || { status=1; break; }
  done
  exit "$status"
fi

# -------- on this machine --------
tests=0 keep=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: tools/fresh.sh [--tests] [--keep]" >&2; exit 2 ;;
  esac
done
[[ "$(id -u)" == 0 ]] || { echo "fresh.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

# This machine's Debian sources of its own release, as one-line entries: deb822 stanzas of
# /etc/apt/sources.list.d/*.sources and lines of the .list files.
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
debian_sources() {
  local files=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && files+=("$f")
  done
  awk -v release="$codename" '
    FNR == 1 { flush() }
    END { flush() }
    function ours(suite) { return suite == release || suite == release "-updates" || suite == release "-security" }
    function flush(   n, u, s, i, j, uri, suite) {
      if (types ~ /(^| )deb( |$)/ && enabled != "no") {
        n = split(uris, uri, " "); split("", suite); s = split(suites, suite, " ")
        for (i = 1; i <= n; i++) for (j = 1; j <= s; j++)
          if (ours(suite[j])) print "deb " uri[i] " " suite[j] " " comps
      }
      types = uris = suites = comps = enabled = ""
    }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[[:space:]]*$/) { flush(); next }
      if ($0 ~ /^#/) next
      key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
      if (key == "types") types = $0; else if (key == "uris") uris = $0
      else if (key == "suites") suites = $0; else if (key == "components") comps = $0
      else if (key == "enabled") enabled = $0
      next
    }
    $1 == "deb" {
      sub(/ \[[^]]*\]/, "")
      if (ours($3)) { line = $1 " " $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }
    }' "${files[@]}" | awk '!seen[$0]++'
}
sources="$(debian_sources)"
mirror="$(awk -v release="$codename" '$3 == release { print $2; exit }' <<<"$sources")"
[[ -n "$mirror" ]] || { echo "fresh.sh: no Debian archive for $codename in /etc/apt/sources.list*" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/pictora-fresh.XXXXXX")"
root="$scratch/root"
inside_pid=""
mounted_under() { awk -v top="$1" 'index($5, top) == 1 { print $5 }' /proc/self/mountinfo; }
cleanup() {
  [[ -n "$inside_pid" ]] && kill "$inside_pid" 2>/dev/null && wait "$inside_pid" 2>/dev/null
  if [[ -n "$(mounted_under "$scratch")" ]]; then
    echo "fresh.sh: still mounted, $scratch kept: $(mounted_under "$scratch" | tr '\n' ' ')" >&2
  elif ((keep)); then
    echo "fresh.sh: the fresh system stays in $root"
  else
    rm -rf --one-file-system "$scratch"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

clock() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(clock)" 'BEGIN { printf "%.0f", b - a }'; }

echo "== fresh Debian $codename from $mirror in $root"
started="$(clock)"
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 || {
  tail -n 30 "$scratch/debootstrap.log"
  exit 1
}
echo "debootstrap: $(since "$started") s"
echo "$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/hosts "$root/etc/hosts"
# What a user answers at apt-get's question.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90fresh-yes"
# This machine's certificate authorities: its bundle (until the fresh system's own
# ca-certificates makes one) and its local ones, which that bundle then includes.
mkdir -p "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates"
[[ -f /etc/ssl/certs/ca-certificates.crt ]] && cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
# Where this machine's programs are told to find that bundle, the fresh one's are too.
ca_env=()
for name in NODE_EXTRA_CA_CERTS SSL_CERT_FILE CURL_CA_BUNDLE GIT_SSL_CAINFO REQUESTS_CA_BUNDLE; do
  [[ "${!name:-}" == /etc/ssl/certs/ca-certificates.crt ]] && ca_env+=("$name=${!name}")
done
export FRESH_CA_ENV="${ca_env[*]:-}"

git clone -q --no-hardlinks "$repo" "$root/root/pictora"
echo "clone: $(git -C "$root/root/pictora" log -1 --format='%h %s' | cut -c1-80)"

# The first FRESH_JOBS of the cores this process may use, for the fresh system.
cores="$(awk -v n="${FRESH_JOBS:-0}" '/^Cpus_allowed_list:/ {
  k = split($2, part, ","); out = ""; m = 0
  for (i = 1; i <= k; i++) {
    split(part[i], r, "-"); if (r[2] == "") r[2] = r[1]
    for (c = r[1]; c <= r[2] && (n == 0 || m < n); c++) { out = out (m++ ? "," : "") c }
  }
  print out }' /proc/self/status)"

# The captures of this machine's build, by the same command.
mkdir -p "$scratch/here" "$root/tmp/fresh"
taskset -c "$cores" "$repo/tools/run.sh" --headless --keys "$(keys_for "$scratch/here")" >"$scratch/here.log" 2>&1 || {
  cat "$scratch/here.log"
  echo "fresh.sh: the run command fails on this machine"
  exit 1
}
(cd "$scratch/here" && "$repo/build/host/pictora" --headless "$repo/samples/sunset.gif" \
  --keys "<shot:$scratch/here/sunset.png><Enter><F0>") >/dev/null ||
  { echo "fresh.sh: this machine's build cannot show samples/sunset.gif"; exit 1; }

# One step inside the fresh system: its time and download go to /root/fresh-figures.
cat >"$root/root/fresh-step.sh" <<EOF
set -uo pipefail
step="\$1"
cd /root/pictora
rm -f /var/cache/apt/archives/*.deb
rm -rf /root/.npm
before="\$(dpkg-query -W -f '.\n' | wc -l)"
start="\$(date +%s)"
case "\$step" in
  run)
    timeout 3600 ./tools/run.sh --headless --keys '$(keys_for /tmp/fresh)'
    ;;
  install)
    # The README's lines, as written, but for sudo (here is root) and the program's use.
    commands="\$(awk '/^### Installing/ { on = 1; next } on && /^    / { sub(/^    /, ""); print; got = 1; next }
                  on && got && /^\$/ { exit }' README.md | sed 's/^sudo //')"
    [[ -n "\$commands" ]] || { echo "no Installing commands in README.md"; exit 1; }
    echo "\$commands"
    timeout 3600 bash -euxc "\$commands"
    ;;
  tests)
    timeout 10800 ./tools/test.sh
    ;;
esac
status=\$?
seconds=\$((\$(date +%s) - start))
debs="\$(find /var/cache/apt/archives -maxdepth 1 -name '*.deb' | wc -l)"
bytes="\$(find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -printf '%s\n' | awk '{ s += \$1 } END { print s + 0 }')"
npm="\$(du -sb /root/.npm 2>/dev/null | cut -f1)"
installed="\$((\$(dpkg-query -W -f '.\n' | wc -l) - before))"
# What the step's result must show beyond its own exit status; the first that is not so
# is the step's outcome.
why=""
check() {
  case "\$step" in
    run)
      # Warnings are not errors in this build; both front-end modules are built, their
      # libraries all there, and the terminal's runs in a terminal.
      ! grep -q -- -Werror build/build.ninja || { why="warnings are errors in the build"; return 1; }
      for module in pictora-window pictora-terminal; do
        [[ -f build/host/\$module.so ]] || { why="no \$module.so was built"; return 1; }
        ! ldd build/host/\$module.so | grep "not found" || { why="\$module.so lacks a library"; return 1; }
      done
      TERM=xterm script -qec "build/host/pictora --terminal --keys '<F0>' samples" /dev/null \
        </dev/null >/dev/null || { why="the terminal front-end does not run"; return 1; }
      ;;
    install)
      command -v pictora && pictora --version || { why="no pictora --version"; return 1; }
      (cd /tmp/fresh && pictora --headless /usr/share/pictora/samples/sunset.gif \
        --keys '<shot:/tmp/fresh/sunset.png><Enter><text:/tmp/fresh/list.txt><F0>') ||
        { why="the installed program does not show the installed samples"; return 1; }
      grep -q "SUNSET.GIF" /tmp/fresh/list.txt || { why="the installed samples are not listed"; return 1; }
      ;;
  esac
}
if ((status == 124)); then
  why="timed out"
elif ((status != 0)); then
  why="exit status \$status"
elif ! check; then
  status=1
fi
[[ -n "\$why" ]] && echo "\$step: \$why"
echo "\$step \$status \$seconds \$debs \$bytes \${npm:-0} \$installed \$why" >>/root/fresh-figures
exit "\$status"
EOF

steps=(run install)
((tests)) && steps+=(tests)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# A step's failure found here, after the fresh system's own checks passed: "STEP why".
host_failed="$scratch/host-failed"
: >"$host_failed"
step_fails() {
  fail "$1: $2"
  echo "$1 $2" >>"$host_failed"
}
for step in "${steps[@]}"; do
  echo "== $step"
  echo "$step" >>"$scratch/started"
  # Its own process and mount namespaces: whatever the step leaves running or mounted
  # ends with it.
  taskset -c "$cores" unshare --mount --pid --fork --kill-child \
    bash "$self" --inside "$root" "$step" >"$scratch/$step.log" 2>&1 &
  inside_pid=$!
  if ! wait "$inside_pid"; then
    inside_pid=""
    tail -n 60 "$scratch/$step.log"
    fail "$step"
    break
  fi
  inside_pid=""
  case "$step" in
    run)
      for shot in list picture back; do
        cmp -s "$root/tmp/fresh/$shot.png" "$scratch/here/$shot.png" ||
          step_fails run "$shot.png differs from this machine's"
      done
      ;;
    install)
      cmp -s "$root/tmp/fresh/sunset.png" "$scratch/here/sunset.png" ||
        step_fails install "the installed program shows sunset.gif otherwise than this machine's build"
      ;;
  esac
  ((failures)) && break
done

# Each step as it ended: ok only when its command and every check of it passed.
echo "== figures (download: the .deb files apt fetched; npm: its cache)"
for step in "${steps[@]}"; do
  line="$(awk -v step="$step" '$1 == step' "$root/root/fresh-figures" 2>/dev/null | tail -n 1)"
  if [[ -z "$line" ]]; then
    grep -qx "$step" "$scratch/started" 2>/dev/null && printf '  %-8s FAIL  no figures (see its log)\n' "$step"
    continue
  fi
  awk -v failed="$(awk -v step="$step" '$1 == step { $1 = ""; sub(/^ /, ""); print; exit }' "$host_failed")" '
    { npm = ""; if ($6 > 0) npm = sprintf(" + npm %.1f MB", $6 / 1e6)
      why = $0; for (i = 1; i <= 7; i++) sub(/^[^ ]* ?/, "", why)
      if (why == "" && $2 != 0) why = "exit status " $2
      if (why == "") why = failed
      printf "  %-8s %-4s %5d s  %4d packages, %6.1f MB%s (%d installed)%s\n", $1,
        (why == "" ? "ok" : "FAIL"), $3, $4, $5 / 1e6, npm, $7, (why == "" ? "" : ": " why) }' <<<"$line"
done
if [[ -n "$(mounted_under "$scratch")" ]]; then fail "left mounted: $(mounted_under "$scratch" | tr '\n' ' ')"; fi
if ((failures)); then
  echo "fresh.sh: $failures check(s) failed (the logs stay with --keep)"
  exit 1
fi
echo "fresh.sh: the README's commands work on a fresh Debian $codename"
