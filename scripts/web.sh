#!/usr/bin/env bash
# Builds the web page (cmake --preset web: png/ in WebAssembly with Debian's
# emscripten) and serves it on 127.0.0.1, printing the address. The page is
# static files (build/web/page); any static host serves it the same way, and
# its index.html also works opened from the folder.
# Usage: web.sh [PORT]   (default 8000; Ctrl-C stops the server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" web
cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
port=${1:-8000}
echo "pngchunk's page: http://127.0.0.1:$port/"
# Only this folder, only on this machine.
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build/web/page"
