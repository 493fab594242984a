#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the viewer on the bundled
# samples: the repository is drive C and the program starts in C:\SAMPLES.
# Extra arguments go to pictora (e.g. --headless --keys '...', --scale integer).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$repo/tools/deps.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTORA_WERROR=ON
cmake --build "$repo/build" -j "$(nproc)" --target pictora

mkdir -p "$repo/samples"
cd "$repo/samples"
exec "$repo/build/host/pictora" --drive "C=$repo" "$@"
