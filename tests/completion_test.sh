#!/usr/bin/env bash
# The bash completion of pngchunk-cli against the built program: the words it
# offers come from the program's own table (pngchunk-cli --completion).
# Usage: completion_test.sh PROGRAM_FOLDER COMPLETION_SCRIPT
set -u
folder=$1
script=$2
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: skipped"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch notes.txt photo.png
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
complete_line "check extract insert list remove set strip text " pngchunk-cli ""
complete_line "--help --version -V -h " pngchunk-cli -
complete_line "--force " pngchunk-cli insert a.png --f
complete_line "--keep " pngchunk-cli strip --ke
complete_line "--dry-run --force --help --in-place --jobs --keep --only --output --preserve-time --quiet --recursive -h -i -j -n -o -p -q -r " pngchunk-cli strip -
complete_line "notes.txt photo.png " pngchunk-cli insert photo.png ruSt -o ""
complete_line "Title=notes.txt " pngchunk-cli text photo.png --set-file Title=n
complete_line "" pngchunk-cli insert photo.png ruSt notes.txt --at ""
complete_line "" pngchunk-cli text photo.png --lang ""
complete_line "notes.txt photo.png " pngchunk-cli check ""
complete_line "--no-dpi --no-gamma --no-srgb --no-time " pngchunk-cli set photo.png --no-
complete_line "relative " pngchunk-cli set photo.png --srgb re
complete_line "absolute perceptual relative saturation " pngchunk-cli set photo.png --srgb ""
complete_line "now " pngchunk-cli set photo.png --time ""
complete_line "" pngchunk-cli set photo.png --dpi ""
exit $failed
