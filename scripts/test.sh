#!/usr/bin/env bash
# Builds pngchunk for Linux and Windows and runs every test with ctest:
#  1. the Windows programs, cross-built with mingw-w64 (i686 and x86_64);
#  2. the Linux build with its unit and dialogue tests, plus the x86_64 Windows
#     program's dialogue and dialog tests under Wine and Xvfb;
#  3. the Windows unit tests under Wine;
#  4. a minute of coverage-guided fuzzing of the chunk walks;
#  5. the whole Linux suite again with AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bash "$root/scripts/install-deps.sh" test

export WINEDEBUG=-all
export WINEPREFIX="$build/wine-prefix"  # a prefix of the tests' own, made fresh
jobs=2

configure() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DPNGCHUNK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== Windows builds"
configure "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DPNGCHUNK_TESTS=OFF
configure "$build/win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
if [ ! -d "$WINEPREFIX" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 || true
fi

echo "== Linux build and tests, Windows dialogue under Wine"
configure "$build/native" -DPNGCHUNK_WINDOWS_PROGRAM="$build/win64/pngchunk.exe"
ctest --test-dir "$build/native" -j"$jobs" --output-on-failure

echo "== Windows unit tests under Wine"
ctest --test-dir "$build/win64" --output-on-failure

echo "== Fuzzing the chunk walks for a minute (libFuzzer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -DPNGCHUNK_FUZZ=ON -DPNGCHUNK_TESTS=OFF \
  -DPNGCHUNK_WERROR=ON >/dev/null
cmake --build "$build/fuzz" -j"$jobs" --target chunk_walk_fuzzer
mkdir -p "$build/fuzz/corpus" "$build/fuzz/crashes"
# A crash stops the run with a non-zero status and leaves its input in
# build/fuzz/crashes: add that file to fuzz/regression once it is mended.
status=0
"$build/fuzz/fuzz/chunk_walk_fuzzer" -max_total_time=60 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/crashes/" "$build/fuzz/corpus" "$root/fuzz/regression" \
  >"$build/fuzz/last-run.log" 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY' \
  "$build/fuzz/last-run.log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a fault: see $build/fuzz/last-run.log"
  exit 1
fi
echo "fuzzing: no fault found"

echo "== Sanitizers"
configure "$build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DPNGCHUNK_SANITIZE=ON
ctest --test-dir "$build/sanitize" -j"$jobs" --output-on-failure

echo "== Packages"
# The .deb and the Windows zips, built and then checked as a user gets them.
bash "$root/scripts/package.sh"
bash "$root/scripts/check-packages.sh" "$build/packages"
