#!/usr/bin/env bash
# Builds the release programs and the benchmarks, then measures: crc32_compute
# against zlib's crc32, pngchunk and pngchunk-cli on large files beside
# pngcheck and a pypng script, and against cat, cp and sync of the same bytes;
# pngchunk-cli check beside pngcheck (as built, and built with zlib alone and
# with ISA-L) and beside zlib's inflate alone; strip beside exiftool and
# pngcrush; repair beside pngfix; the web page beside pngchunk-cli.
# Needs about 4 GiB free in $TMPDIR (or /tmp). Usage: bench.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF \
  -DPNGCHUNK_BENCH=ON >/dev/null
cmake --build "$root/build/bench" -j2 >/dev/null
"$root/build/bench/bench/crc32_bench" --benchmark_min_time=1
"$root/build/bench/bench/bench_runner" "${1:-3}"
# check beside pngcheck; the same program built with zlib alone (as for
# Windows and the web page) and with ISA-L, for comparison.
cmake -S "$root" -B "$root/build/bench-zlib" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF \
  -DPNGCHUNK_LIBDEFLATE=OFF >/dev/null
cmake --build "$root/build/bench-zlib" -j2 --target pngchunk-cli >/dev/null
cmake -S "$root" -B "$root/build/bench-isal" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF \
  -DPNGCHUNK_ISAL=ON -DPNGCHUNK_LIBDEFLATE=OFF >/dev/null
cmake --build "$root/build/bench-isal" -j2 --target pngchunk-cli >/dev/null
"$root/build/bench/bench/check_bench" "${1:-3}" "pngchunk-cli check, zlib alone=$root/build/bench-zlib/pngchunk-cli" \
  "pngchunk-cli check, ISA-L=$root/build/bench-isal/pngchunk-cli"
# strip over a folder of real files beside exiftool and pngcrush.
bash "$root/bench/strip_peers.sh" "$root/build/bench/pngchunk-cli" "${1:-3}"
# repair beside pngfix on the same damaged files.
bash "$root/bench/repair_peers.sh" "$root/build/bench/pngchunk-cli"
# The web page in chromium beside pngchunk-cli, on a 256 MiB PNG.
(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null)
mkdir -p "$root/build/bench/web-driver"
cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$root/build/bench/web-driver/"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$root/build/bench/web-driver" --ignore-scripts --no-audit \
  --no-fund --loglevel=error
node "$root/bench/web_bench.js" "$root/build/web/page" "$root/build/bench/pngchunk-cli" \
  "$root/build/bench/web-driver/node_modules" "${1:-3}"
