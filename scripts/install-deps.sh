#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing pngchunk needs.
# Does nothing when everything is already there. Usage: install-deps.sh run|test|bench|package|web
set -euo pipefail

what=${1:-test}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

packages=(cmake g++ make)
# Line editing at the Linux path prompts (libedit, BSD licence), found with pkg-config.
packages+=(libedit-dev pkg-config)
# Inflating and deflating zlib streams (libdeflate: whole streams at once,
# for check); pngchunk-cli's message catalogues.
packages+=(zlib1g-dev libdeflate-dev gettext)
if [ "$what" = test ] || [ "$what" = bench ]; then
  packages+=(libgtest-dev googletest zlib1g-dev libpng-dev)
  packages+=(python3)  # drives the path prompts through a pseudo-terminal
fi
# pngchunk-cli's tests read its JSON back with Python's json module, and
# what it writes with the readers people use: Pillow, exiftool, pngcheck;
# check's verdicts are compared with Pillow's and pngcheck's, and the tests
# build the other inflater, ISA-L, beside zlib.
if [ "$what" = test ]; then
  packages+=(python3 python3-pil libimage-exiftool-perl pngcheck libisal-dev)
  packages+=(acl)  # setfacl and getfacl: a replaced file keeps its ACL
fi
if [ "$what" = test ]; then
  packages+=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev  # Windows builds
    wine wine64 xvfb xdotool x11-xkb-utils locales                          # running them
    clang                                                                    # fuzzing
    hicolor-icon-theme adwaita-icon-theme                                    # real PNG files
  )
fi
if [ "$what" = bench ]; then
  packages+=(libbenchmark-dev time)
  # The tools a user would pick instead, timed side by side (/usr/bin/python3
  # runs the pypng script); check with zlib and with ISA-L.
  packages+=(pngcheck python3-png libisal-dev libimage-exiftool-perl pngcrush)
  # pngfix, the usual mender of damaged files, beside repair.
  packages+=(libpng-tools)
fi
# The web page: emscripten compiles png/ to WebAssembly (its zlib comes from
# Debian's source package, fetched by apt-get at configure time); its tests
# drive chromium with playwright-core, which npm installs from tests/web's
# lock file; msgfmt builds the catalogue into it; python3 serves it (web.sh).
if [ "$what" = web ] || [ "$what" = test ] || [ "$what" = bench ] || [ "$what" = package ]; then
  packages+=(emscripten gettext python3)
fi
if [ "$what" = test ] || [ "$what" = bench ]; then
  packages+=(chromium)
  # node and npm: Debian's packages, unless a node with its own npm is there.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
# Packages: scripts/package.sh builds them ("package"), the test checks them ("test").
if [ "$what" = package ] || [ "$what" = test ]; then
  packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev file)
fi
if [ "$what" = test ]; then
  packages+=(mandoc lintian man-db unzip bash-completion)
fi

updated=no
install_missing() {  # package...
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  # The lock time-out waits for another apt-get running at the same time.
  if [ "$updated" = no ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"

# libFuzzer's runtime comes with the clang runtime of the installed clang's
# major version (libclang-rt-N-dev), whichever version that is.
if [ "$what" = test ]; then
  clang_major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$clang_major-dev"
fi

# Wine's dialogs show their Japanese titles only with a Japanese locale, and
# pngchunk-cli's messages are tested in Japanese both by locale and by
# LANGUAGE=ja beside an English locale.
if [ "$what" = test ]; then
  for wanted in ja_JP en_US; do
    if ! locale -a 2>/dev/null | grep -qi "^$wanted\.utf-\?8\$"; then
      $sudo localedef -i "$wanted" -f UTF-8 "$wanted.UTF-8"
    fi
  done
fi
