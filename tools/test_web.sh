#!/usr/bin/env bash
# The web page's tests: builds the page with Debian's emscripten (build-web/, warnings as
# errors), installs the browser tests' npm packages (tests/web, from package-lock.json)
# and runs them in Debian's Chromium, headless, against the native program's captures
# (PICTORA_BIN, else build/host/pictora, built when missing). The page's screenshot and
# the measurements land in build-web/test-out.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

"$repo/tools/deps.sh" run test
# shellcheck source=tools/web_env.sh
source "$repo/tools/web_env.sh"
if ! command -v npm > /dev/null; then
  sudo=()
  [[ "$(id -u)" != 0 ]] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends npm
fi

echo "== the web page"
build_web_page "$repo" -DPICTORA_WERROR=ON

export PICTORA_BIN="${PICTORA_BIN:-$repo/build/host/pictora}"
if [[ ! -x "$PICTORA_BIN" ]]; then
  cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTORA_WERROR=ON
  cmake --build "$repo/build" -j "$(nproc)" --target pictora
fi

npm ci --prefix "$repo/tests/web" --no-audit --no-fund --loglevel=error
export PICTORA_PAGE="$repo/build-web/page" PICTORA_OUT="$repo/build-web/test-out"
echo "== tests of the web page in Chromium"
node --test "$repo/tests/web/page_test.mjs"
