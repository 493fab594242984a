#!/usr/bin/env bash
# Installs what is missing, builds the web page (build-web/page) and serves it on
# localhost for a person to try: http://127.0.0.1:8000/ (another port as the argument).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="${1:-8000}"

"$repo/tools/deps.sh" run test
# shellcheck source=tools/web_env.sh
source "$repo/tools/web_env.sh"
build_web_page "$repo"

echo "Serving the page at http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$repo/build-web/page"
