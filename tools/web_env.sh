# Sourced by the web scripts. Debian's emscripten runs its JavaScript helpers (acorn for
# the optimiser) with the node on PATH; a node from elsewhere finds Debian's modules only
# through NODE_PATH. (The build sets it for its own link step too.)
for modules in /usr/share/nodejs /usr/lib/nodejs; do
  if [[ -f "$modules/acorn/package.json" ]]; then
    case ":${NODE_PATH:-}:" in
      *":$modules:"*) ;;
      *) export NODE_PATH="$modules${NODE_PATH:+:$NODE_PATH}" ;;
    esac
    break
  fi
done

# Builds the page into build-web/page with the Emscripten toolchain; extra arguments go to
# the configuration.
build_web_page() {
  local repo="$1"
  shift
  emcmake cmake -S "$repo" -B "$repo/build-web" -G Ninja "$@"
  cmake --build "$repo/build-web" -j "${PICTORA_JOBS:-$(nproc)}"
}
