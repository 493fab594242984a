#!/usr/bin/env bash
# Installs the packages of tools/packages.txt that this machine lacks; quick when none do.
#   tools/deps.sh run          what building and running the program needs
#   tools/deps.sh run package  and building its Debian package
#   tools/deps.sh              every group
#   tools/deps.sh --list GROUP...   prints the packages, installs nothing
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The packages of the groups asked for, one a line.
listed() {
  awk -v want=" $* " '
    { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
    /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); known[group] = 1; next }
    $0 != "" && (want == "  " || index(want, " " group " ")) { found = found $0 "\n" }
    END {
      n = split(want, asked, " ")
      for (i = 1; i <= n; i++)
        if (!(asked[i] in known)) {
          print "deps.sh: no group " asked[i] " in packages.txt" > "/dev/stderr"
          exit 2
        }
      printf "%s", found
    }' "$here/packages.txt"
}

if [[ "${1:-}" == --list ]]; then
  shift
  listed "$@"
  exit
fi
packages="$(listed "$@")"
missing=()
while read -r package; do
  [[ -z "$package" ]] && continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done <<<"$packages"

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ "$(id -u)" != 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
