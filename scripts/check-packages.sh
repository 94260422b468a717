#!/usr/bin/env bash
# Checks what scripts/package.sh built (in build/packages/, or the folder given):
# the Debian package unpacked into a scratch root, its pngchunk run on the sample
# with the dialogue compared byte for byte, its manual pages linted and
# rendered, lintian; the Windows zips hold exactly their files, and the 64-bit
# pngchunk.exe runs under Wine with its dialogue compared byte for byte.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=${1:-$root/build/packages}
version=$(sed -n 's/^project(pngchunk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
sample="$root/samples/sample.png"
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}

# The web page's files, as its build makes them.
web_files="icon.svg index.html page.css page.js pngchunk-core.js texts.js"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Compares two files byte for byte; on a difference shows both.
same_bytes() {  # what, expected file, actual file
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    echo "-- expected:"; od -c "$2" | head -40
    echo "-- actual:"; od -c "$3" | head -40
  fi
}

# The dialogue of `pngchunk sample.png` on Linux up to the menu answer, in
# UTF-8 with LF line ends: the path, an empty line, the chunks, an empty
# line, the prompt and the empty line after the answer.
listing_dialogue() {
  printf 'sample.png\n\n'
  printf '0 : IHDR       13 byte\n'
  printf '1 : tEXt       29 byte\n'
  printf '2 : pHYs        9 byte\n'
  printf '3 : IDAT     2256 byte\n'
  printf '4 : IEND        0 byte\n'
  printf '\n処理を選択(1:チャンク挿入 2:チャンク抽出) : \n'
}

deb="$packages/pngchunk_${version}_amd64.deb"
echo "== $(basename "$deb")"
[ -f "$deb" ] || { fail "no $deb"; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"

# The libraries the programs load, each a dependency (dpkg-shlibdeps finds
# them): zlib, libdeflate for check's whole streams, libedit for the prompts.
depends=$(dpkg-deb -f "$deb" Depends)
for library in zlib1g libdeflate0 libedit2; do
  case ", $depends" in
    *", $library "* | *", $library,"* | *", $library") ;;
    *) fail "package dependencies: no $library in: $depends" ;;
  esac
done

# Every file the package holds, and nothing else.
{
  echo ./usr/bin/pngchunk
  echo ./usr/share/doc/pngchunk/LICENSE
  echo ./usr/share/doc/pngchunk/README.md
  echo ./usr/share/doc/pngchunk/changelog.gz
  echo ./usr/share/doc/pngchunk/copyright
  echo ./usr/share/man/ja/man1/pngchunk.1.gz
  echo ./usr/share/man/man1/pngchunk.1.gz
  echo ./usr/bin/pngchunk-cli
  echo ./usr/share/bash-completion/completions/pngchunk-cli
  echo ./usr/share/locale/ja/LC_MESSAGES/pngchunk-cli.mo
  echo ./usr/share/man/ja/man1/pngchunk-cli.1.gz
  echo ./usr/share/man/man1/pngchunk-cli.1.gz
  for file in $web_files; do echo "./usr/share/pngchunk/web/$file"; done
} | sort >"$scratch/deb-expected"
(cd "$scratch/root" && find . -type f -o -type l) | sort >"$scratch/deb-actual"
same_bytes "package file list" "$scratch/deb-expected" "$scratch/deb-actual"

# The installed program: extract chunk 1 (the text chunk, 29 bytes at offset
# 41) of the sample, answers on standard input.
mkdir "$scratch/work"
cp "$sample" "$scratch/work/sample.png"
{
  listing_dialogue
  printf '抽出チャンクを番号で選択 : 出力ファイル名を入力\nすべてのファイル (*.*) : '
} >"$scratch/expected-out"
status=0
(cd "$scratch/work" && printf '2 1\nchunk.bin\n' |
  "$scratch/root/usr/bin/pngchunk" sample.png >"$scratch/actual-out" 2>"$scratch/actual-err") || status=$?
same_bytes "installed pngchunk: dialogue" "$scratch/expected-out" "$scratch/actual-out"
[ "$status" -eq 0 ] && [ ! -s "$scratch/actual-err" ] || fail "installed pngchunk: status $status, stderr not empty"
tail -c +42 "$sample" | head -c 29 >"$scratch/expected-chunk"
same_bytes "installed pngchunk: extracted data" "$scratch/expected-chunk" "$scratch/work/chunk.bin"

printf 'pngchunk-cli %s\n' "$version" >"$scratch/expected-version"
"$scratch/root/usr/bin/pngchunk-cli" --version >"$scratch/actual-version" || fail "pngchunk-cli --version: status"
same_bytes "installed pngchunk-cli --version" "$scratch/expected-version" "$scratch/actual-version"
# English by default; Japanese from the package's own catalogue, which the
# unpacked program finds beside itself (../share/locale).
printf 'pngchunk-cli: missing.png: %s\n' 'no such file' 'ファイルが見つかりません' >"$scratch/expected-languages"
{
  LANGUAGE= LC_ALL=C.UTF-8 "$scratch/root/usr/bin/pngchunk-cli" list missing.png 2>&1 || true
  LANGUAGE=ja LC_ALL=C.UTF-8 "$scratch/root/usr/bin/pngchunk-cli" list missing.png 2>&1 || true
} >"$scratch/actual-languages"
same_bytes "installed pngchunk-cli: English, and Japanese from its catalogue" \
  "$scratch/expected-languages" "$scratch/actual-languages"

# Manual pages: mandoc reports no warning (its style notes count Japanese
# characters as escape sequences, so they are not asked for), groff renders
# them through man without a message, and they carry the version.
for page in $(cd "$scratch/root" && find usr/share/man -name '*.1.gz' | sort); do
  # Named for its section: mandoc takes the section from the last dot of the
  # whole path, which may be in mktemp's random folder name (tmp.3Xy...).
  zcat "$scratch/root/$page" >"$scratch/page.1"
  if lint=$(mandoc -Tlint -W warning "$scratch/page.1" 2>&1) && [ -z "$lint" ]; then
    pass "mandoc -Tlint: $page"
  else
    fail "mandoc -Tlint: $page"; echo "$lint"
  fi
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$scratch/root/$page" 2>"$scratch/man-err" |
             wc -c)
  if [ "$rendered" -gt 1000 ] && [ ! -s "$scratch/man-err" ]; then
    pass "man -l: $page"
  else
    fail "man -l: $page"; cat "$scratch/man-err"
  fi
  grep -q "^\.TH .* \"pngchunk $version\"" "$scratch/page.1" || fail "version $version not in $page"
done

# The installed page: its policy allows no inline script, no eval and no
# connection, and its worker holds the WebAssembly (nothing is loaded by path).
page="$scratch/root/usr/share/pngchunk/web"
if grep -q "script-src 'self' 'wasm-unsafe-eval'; worker-src blob:;" "$page/index.html" &&
   grep -q "connect-src 'none'" "$page/index.html" && ! grep -q "unsafe-inline\|'unsafe-eval'" "$page/index.html" &&
   grep -q "^var Module = {$" "$page/pngchunk-core.js" && grep -q "wasmBinary: Uint8Array.from(atob('AGFzbQ" "$page/pngchunk-core.js"; then
  pass "web page: its policy, and the WebAssembly inside its worker"
else
  fail "web page: its policy, and the WebAssembly inside its worker"
fi

# The completion names the subcommands and the options of each (which it
# reads from the installed program's help).
completions=$(PATH="$scratch/root/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_line() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                      COMPREPLY=(); _pngchunk_cli; echo "${COMPREPLY[*]}"; }
    complete_line pngchunk-cli ""
    complete_line pngchunk-cli insert a.png --f
  ' _ "$scratch/root/usr/share/bash-completion/completions/pngchunk-cli")
[ "$completions" = $'list check text extract insert remove strip repair set\n--force' ] && pass "bash completion" ||
  { fail "bash completion"; echo "$completions"; }

echo "== lintian"
status=0
lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$scratch/lintian" || true
if [ "$status" -eq 0 ]; then pass "lintian: no error"; else fail "lintian: errors"; fi

# The zips: exactly the programs of their target, README and LICENSE.
for target in win32 win64; do
  zip="$packages/pngchunk-$version-$target.zip"
  echo "== $(basename "$zip")"
  [ -f "$zip" ] || { fail "no $zip"; continue; }
  folder="pngchunk-$version-$target"
  {
    echo "$folder/LICENSE"
    echo "$folder/README.md"
    echo "$folder/pngchunk.exe"
    echo "$folder/pngchunk-cli.exe"
    for file in $web_files; do echo "$folder/web/$file"; done
  } | sort >"$scratch/zip-expected"
  unzip -Z1 "$zip" | grep -v "/\$" | sort >"$scratch/zip-actual"  # files; folders are implied
  same_bytes "$target zip file list" "$scratch/zip-expected" "$scratch/zip-actual"
  unzip -q -o "$zip" -d "$scratch/$target"
  kind=$(file -b "$scratch/$target/$folder/pngchunk.exe")
  case $target:$kind in
    win32:"PE32 executable (console) Intel 80386"*) pass "$target: 32-bit console program" ;;
    win64:"PE32+ executable (console) x86-64"*) pass "$target: 64-bit console program" ;;
    *) fail "$target: pngchunk.exe is: $kind" ;;
  esac
  # Each program starts on a clean Windows: it loads only Windows' own DLLs.
  case $target in win32) objdump=i686-w64-mingw32-objdump ;; *) objdump=x86_64-w64-mingw32-objdump ;; esac
  for exe in pngchunk.exe pngchunk-cli.exe; do
    others=$("$objdump" -p "$scratch/$target/$folder/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
      grep -viE '^(kernel32|msvcrt|advapi32|comdlg32|user32|shell32|ole32)\.dll$' || true)
    if [ -z "$others" ]; then pass "$target: $exe loads only Windows' DLLs"
    else fail "$target: $exe needs DLLs a clean Windows lacks: $(echo $others)"; fi
  done
done

# The 64-bit program from the zip under Wine: the listing and the menu, in
# Shift_JIS with CR LF line ends; answer 3 chooses no operation (the open and
# save dialogs of the operations need a display).
echo "== pngchunk.exe from the win64 zip under Wine"
exe="$scratch/win64/pngchunk-$version-win64/pngchunk.exe"
if [ -f "$exe" ]; then
  [ -d "$WINEPREFIX" ] || timeout 300 wineboot -i >/dev/null 2>&1 || true
  listing_dialogue | iconv -f UTF-8 -t CP932 | perl -pe 's/\n/\r\n/' >"$scratch/expected-wine"
  status=0
  (cd "$scratch/work" && printf '3\r\n' | timeout 120 wine "$exe" sample.png >"$scratch/actual-wine") || status=$?
  same_bytes "pngchunk.exe under Wine: dialogue" "$scratch/expected-wine" "$scratch/actual-wine"
  [ "$status" -eq 0 ] || fail "pngchunk.exe under Wine: status $status"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "packages: every check passed"
