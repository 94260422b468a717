#!/usr/bin/env bash
# Builds pngchunk for Linux and Windows and runs every test with ctest:
#  1. the x86_64 Windows programs, cross-built with mingw-w64, and the Linux
#     programs, both as released; the sanitizer build and the fuzz target;
#     meanwhile the web page (png/ in WebAssembly, emscripten);
#  2. the Linux unit, dialogue and slow tests and the web page's tests in
#     chromium, and meanwhile a minute of coverage-guided fuzzing of the chunk
#     walks and the validator;
#  3. the x86_64 Windows programs' dialogue, command line and dialog tests
#     under Wine and Xvfb;
#  4. the Windows unit tests under Wine;
#  5. the Linux unit and dialogue tests again with AddressSanitizer and UBSan;
#  6. the packages (.deb and Windows zips, the i686 programs built for theirs),
#     then checked as installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bash "$root/scripts/install-deps.sh" test

export WINEDEBUG=-all
export WINEPREFIX="$build/wine-prefix"  # a prefix of the tests' own, made fresh
jobs=$(nproc)

configure() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DPNGCHUNK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# Making the Wine prefix takes a minute of mostly waiting: it goes on while
# the programs build.
mkdir -p "$build"
wineboot_pid=""
if [ ! -d "$WINEPREFIX" ]; then
  (timeout 300 wineboot -i >/dev/null 2>&1 || true) &
  wineboot_pid=$!
fi

# The Linux and x86_64 Windows builds are the release builds the packages are
# made from, so the tests run on what ships; the i686 programs are built with
# the packages at the end.
source "$root/scripts/release-options.sh"
echo "== Builds: web page (in the background), Windows, Linux, sanitizers, fuzz target"
# One job of its own beside the others: its compiler is slow to start, not busy.
(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web -j 1) >"$build/web-build.log" 2>&1 &
web_pid=$!
configure "$build/win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPNGCHUNK_WEB_PAGE="$build/web/page"
configure "$build/native" "${linux_release_options[@]}" -DPNGCHUNK_WINDOWS_PROGRAM="$build/win64/pngchunk.exe" \
  -DPNGCHUNK_WEB_PAGE="$build/web/page"
configure "$build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DPNGCHUNK_SANITIZE=ON
CXX=clang++ cmake -S "$root" -B "$build/fuzz" -DPNGCHUNK_FUZZ=ON -DPNGCHUNK_TESTS=OFF \
  -DPNGCHUNK_WERROR=ON >/dev/null
cmake --build "$build/fuzz" -j"$jobs" --target chunk_walk_fuzzer
if [ -n "$wineboot_pid" ]; then
  wait "$wineboot_pid"
  # Its server ends a few seconds after the last program; the dialog tests
  # want one of their own, on their own display.
  wineserver -w || true
fi

# In the background while the Linux tests run: not beside the Wine dialog
# tests, whose typed keys a loaded machine can lose.
echo "== Fuzzing the chunk walks for a minute (libFuzzer), in the background"
mkdir -p "$build/fuzz/corpus" "$build/fuzz/crashes"
# A crash stops the run with a non-zero status and leaves its input in
# build/fuzz/crashes: add that file to fuzz/regression once it is mended.
"$build/fuzz/fuzz/chunk_walk_fuzzer" -max_total_time=60 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/crashes/" "$build/fuzz/corpus" "$root/fuzz/regression" \
  >"$build/fuzz/last-run.log" 2>&1 &
fuzz_pid=$!

# Every test set runs even when one before it fails; the status says whether all passed.
failed=()
if ! wait "$web_pid"; then
  cat "$build/web-build.log"
  failed+=(web-build)
fi
echo "== Linux tests and the web page's tests"
ctest --test-dir "$build/native" -j"$jobs" --output-on-failure -LE windows || failed+=(linux)

echo "== Windows dialogue, command line and dialogs under Wine"
# Wine now and then loses a program it runs. The runner already runs such a
# run again; a Wine test that still fails is run once more as a whole before
# it counts (the output shows both tries).
ctest --test-dir "$build/native" -j"$jobs" --output-on-failure -L windows --repeat until-pass:2 ||
  failed+=(wine)

echo "== Windows unit tests under Wine"
ctest --test-dir "$build/win64" -j"$jobs" --output-on-failure || failed+=(windows)

# The unit tests built with the sanitizers, then the whole-program tests of
# the release build run on the sanitizer build's programs. The slow set
# (sweeps, corpus, files of gigabytes) runs in the release build only:
# sanitized, its processes start ten times slower for little more, and the
# fuzzer, sanitized too, already goes through the walks at every byte.
echo "== Linux tests with the sanitizers (all but the slow set)"
ctest --test-dir "$build/sanitize" -j"$jobs" --output-on-failure -LE slow || failed+=(sanitizers)
PNGCHUNK_PROGRAM="$build/sanitize/pngchunk" PNGCHUNK_CLI_PROGRAM="$build/sanitize/pngchunk-cli" \
  PNGCHUNK_SANITIZED_PROGRAMS=1 \
  ctest --test-dir "$build/native" -j"$jobs" --output-on-failure -L dialogue -LE "windows|slow" ||
  failed+=(sanitizers)

echo "== Fuzzing"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY' \
  "$build/fuzz/last-run.log" || true
if [ "$fuzz_status" -ne 0 ]; then
  echo "fuzzing found a fault: see $build/fuzz/last-run.log"
  failed+=(fuzzing)
else
  echo "fuzzing: no fault found"
fi

echo "== Packages"
# The .deb and the Windows zips, built and then checked as a user gets them.
{ bash "$root/scripts/package.sh" --from-test-builds &&
  bash "$root/scripts/check-packages.sh" "$build/packages"; } ||
  failed+=(packages)

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all tests passed"
