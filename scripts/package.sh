#!/usr/bin/env bash
# Builds the release packages into build/packages/:
#   pngchunk_VERSION_amd64.deb     Debian package of the Linux programs
#   pngchunk-VERSION-win32.zip     the 32-bit Windows programs, README and LICENSE
#   pngchunk-VERSION-win64.zip     the 64-bit Windows programs, README and LICENSE
# VERSION is the project's, from project() in CMakeLists.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
out="$build/packages"
bash "$root/scripts/install-deps.sh" package

# folder, generator, cmake options...
package() {
  local dir=$1 generator=$2; shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPNGCHUNK_TESTS=OFF -DPNGCHUNK_WERROR=ON \
    "$@" >/dev/null
  cmake --build "$dir" -j2
  rm -rf "$dir/packages"
  (cd "$dir" && cpack -G "$generator" >/dev/null)
  cp "$dir"/packages/* "$out/"
}

# The Linux programs get the hardening flags of a Debian build (stack
# protector, fortified calls, read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $(cd "$root" && dpkg-buildflags --get CXXFLAGS)"
ldflags=$(cd "$root" && dpkg-buildflags --get LDFLAGS)

rm -rf "$out"
mkdir -p "$out"
package "$build/package-linux" DEB -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
package "$build/package-win32" ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
package "$build/package-win64" ZIP -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
ls -l "$out"
