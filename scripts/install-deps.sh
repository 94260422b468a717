#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing pngchunk needs.
# Does nothing when everything is already there. Usage: install-deps.sh run|test|bench|package
set -euo pipefail

what=${1:-test}
packages=(cmake g++ make)
if [ "$what" = test ] || [ "$what" = bench ]; then
  packages+=(libgtest-dev googletest zlib1g-dev libpng-dev pngcheck)
fi
if [ "$what" = test ]; then
  packages+=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev  # Windows builds
    wine wine64 xvfb xdotool x11-xkb-utils locales                          # running them
    clang libclang-rt-14-dev                                                 # fuzzing
    hicolor-icon-theme adwaita-icon-theme                                    # real PNG files
  )
fi
if [ "$what" = bench ]; then
  packages+=(libbenchmark-dev time)
fi
# Packages: scripts/package.sh builds them ("package"), the test checks them ("test").
if [ "$what" = package ] || [ "$what" = test ]; then
  packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix dpkg-dev file)
fi
if [ "$what" = test ]; then
  packages+=(mandoc lintian man-db unzip bash-completion)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine's dialogs show their Japanese titles only with a Japanese locale.
if [ "$what" = test ] && ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
