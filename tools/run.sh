#!/usr/bin/env bash
# Installs what building and running needs and is missing (tools/packages.txt, group run),
# builds the program and starts the viewer. Its arguments go to pictora; without a FOLDER
# or FILE among them it starts on the bundled samples: the repository is drive C and the
# program starts in C:\SAMPLES.
#   ./tools/run.sh ~/Pictures      ./tools/run.sh --headless --keys '<shot:list.png><F0>'
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$repo/tools/deps.sh" run
# Warnings stay warnings here, so a newer compiler's new one cannot stop the viewer from
# starting; the test command and CI keep them errors (a build/ configured by tools/test.sh
# keeps its setting).
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$repo/build" -j "$(nproc)" --target pictora
pictora="$repo/build/host/pictora"

# Is a FOLDER or FILE given? The options that take a value are the ones --help shows
# with one ("--keys=SCRIPT", "-j, --jobs=N"), so their values are not mistaken for a path.
valued=" $("$pictora" --help | sed -n -e 's/^ *\(-.\), \(--[a-z0-9-]*\)=.*/\1 \2/p' \
  -e 's/^ *\(--[a-z0-9-]*\)=.*/\1/p' | tr '\n' ' ') "
path_given=0 skip=0 rest=0 drive_c=0 prev=
for arg in "$@"; do
  # A drive C of the user's own replaces the repository's (a letter may be named once);
  # the samples are then given as the FOLDER, a drive of their own.
  if [[ $arg == --drive=[Cc]=* || ($prev == --drive && $arg == [Cc]=*) ]]; then
    drive_c=1
  fi
  prev="$arg"
  if ((skip)); then
    skip=0
  elif ((rest)); then
    path_given=1
  elif [[ $arg == -- ]]; then
    rest=1
  elif [[ $arg == -?* ]]; then
    [[ $arg != *=* && $valued == *" $arg "* ]] && skip=1
  else
    path_given=1
  fi
done

if ((path_given)); then
  exec "$pictora" "$@"
fi
mkdir -p "$repo/samples"
cd "$repo/samples"
if ((drive_c)); then
  exec "$pictora" "$@" "$repo/samples"
fi
exec "$pictora" --drive "C=$repo" "$@"
