#!/usr/bin/env bash
# Builds the release packages into build/packages/:
#   pngchunk_VERSION_amd64.deb     Debian package of the Linux programs
#   pngchunk-VERSION-win32.zip     the 32-bit Windows programs, README, LICENSE and the web page
#   pngchunk-VERSION-win64.zip     the 64-bit Windows programs, README, LICENSE and the web page
# VERSION is the project's, from project() in CMakeLists.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
out="$build/packages"
bash "$root/scripts/install-deps.sh" package

# With --from-test-builds, the Linux and x86_64 Windows packages come from the
# release builds scripts/test.sh has just built and tested (build/native and
# build/win64, with the web page of build/web), and only the i686 programs
# are built here. Otherwise the web page is built first, and every package
# carries it.
from_test_builds=false
[ "${1:-}" = --from-test-builds ] && from_test_builds=true

# folder, generator
pack() {
  local dir=$1 generator=$2
  rm -rf "$dir/packages"
  (cd "$dir" && cpack -G "$generator" >/dev/null)
  cp "$dir"/packages/* "$out/"
}

# folder, generator, cmake options...
package() {
  local dir=$1 generator=$2; shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF -DPNGCHUNK_WERROR=ON \
    "$@" >/dev/null
  cmake --build "$dir" -j2
  pack "$dir" "$generator"
}

source "$root/scripts/release-options.sh"

rm -rf "$out"
mkdir -p "$out"
web_page=(-DPNGCHUNK_WEB_PAGE="$build/web/page")
if ! $from_test_builds; then
  bash "$root/scripts/install-deps.sh" web
  (cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >/dev/null)
fi
if $from_test_builds; then
  pack "$build/native" DEB
else
  package "$build/package-linux" DEB "${linux_release_options[@]}" "${web_page[@]}"
fi
package "$build/package-win32" ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "${web_page[@]}"
if $from_test_builds; then
  pack "$build/win64" ZIP
else
  package "$build/package-win64" ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" "${web_page[@]}"
fi
ls -l "$out"
