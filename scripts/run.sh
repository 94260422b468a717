#!/usr/bin/env bash
# Builds pngchunk and runs it on the given PNG file, or on the sample image.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j2 --target pngchunk >/dev/null
exec "$root/build/release/pngchunk" "${1:-$root/samples/sample.png}"
