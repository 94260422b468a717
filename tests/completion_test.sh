#!/usr/bin/env bash
# The bash completion of pngchunk-cli against the built program: the words it
# offers come from the program's own table (pngchunk-cli --completion).
# Where a CHUNK or a KEYWORD is expected, the words come from the FILE typed.
# Usage: completion_test.sh PROGRAM_FOLDER COMPLETION_SCRIPT SAMPLE_PNG
set -u
folder=$1
script=$2
sample=$3
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: skipped"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch notes.txt photo.png
# A real PNG under a name with a space, with keywords that need quoting.
"$folder/pngchunk-cli" text "$sample" --set 'Creation Time=now' --set 'Say "hi"=x' -q -o 'my image.png' || exit 1
failed=0
complete_line() {  # expected, words...
  local expected=$1
  shift
  local got
  got=$(PATH="$folder:$PATH" bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=(); _pngchunk_cli
      [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' _ "$script" "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $*: got '$got', expected '$expected'"
    failed=1
  else
    echo "ok: $*"
  fi
}
complete_line "check extract insert list remove repair set strip text " pngchunk-cli ""
complete_line "--help --version -V -h " pngchunk-cli -
complete_line "--force " pngchunk-cli insert a.png --f
complete_line "--keep " pngchunk-cli strip --ke
complete_line "--dry-run --force --help --in-place --jobs --keep --only --output --preserve-time --quiet --recursive -h -i -j -n -o -p -q -r " pngchunk-cli strip -
complete_line "--drop-bad " pngchunk-cli repair --dro
complete_line "--preserve-time " pngchunk-cli repair --pre
complete_line "my image.png notes.txt photo.png " pngchunk-cli insert photo.png ruSt -o ""
complete_line "Title=notes.txt " pngchunk-cli text photo.png --set-file Title=n
complete_line "auto end idat " pngchunk-cli insert photo.png ruSt notes.txt --at ""
complete_line "" pngchunk-cli text photo.png --lang ""
complete_line "my image.png notes.txt photo.png " pngchunk-cli check ""
# CHUNK: the types of FILE (IHDR tEXt pHYs IDAT IEND), its numbers after a digit; never file names.
complete_line "IDAT IEND IHDR pHYs tEXt " pngchunk-cli remove 'my\ image.png' ""
complete_line "tEXt " pngchunk-cli remove --all -o out.png 'my\ image.png' t
complete_line "IDAT IEND IHDR pHYs tEXt " pngchunk-cli extract '"my image.png"' ""
complete_line "1 " pngchunk-cli extract 'my\ image.png' 1
complete_line "" pngchunk-cli remove missing.png ""
complete_line "" pngchunk-cli remove notes.txt ""
# insert: TYPE is new, nothing to offer; DATA is a file; --at's words and numbers.
complete_line "" pngchunk-cli insert photo.png ""
complete_line "notes.txt " pngchunk-cli insert photo.png ruSt n
complete_line "3 " pngchunk-cli insert 'my\ image.png' ruSt --at 3
# KEYWORD: the keywords of FILE, quoted as the shell needs them.
complete_line 'Comment Creation\ Time Say\ \"hi\" ' pngchunk-cli text 'my\ image.png' --get ""
complete_line 'Creation\ Time ' pngchunk-cli text 'my\ image.png' --delete 'Creation\ '
complete_line 'Say\ \"hi\" ' pngchunk-cli text 'my\ image.png' --delete=S
complete_line "" pngchunk-cli text notes.txt --get ""
complete_line "--keywords " pngchunk-cli text photo.png --key
complete_line "--no-dpi --no-gamma --no-srgb --no-time " pngchunk-cli set photo.png --no-
complete_line "relative " pngchunk-cli set photo.png --srgb re
complete_line "absolute perceptual relative saturation " pngchunk-cli set photo.png --srgb ""
complete_line "now " pngchunk-cli set photo.png --time ""
complete_line "" pngchunk-cli set photo.png --dpi ""
exit $failed
