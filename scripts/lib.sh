# Shared by the scripts in this folder: where things live and how Wine runs.
# Source it; it sets no shell options of its own.

VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELMORA_CACHE=${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}
# One Wine prefix per machine, outside the work tree, reused by every clone.
export WINEPREFIX=${VELMORA_WINEPREFIX:-$VELMORA_CACHE/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts when Wine creates the prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

say() { printf '\n=== %s\n' "$*" >&2; }
