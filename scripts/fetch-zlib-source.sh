#!/usr/bin/env bash
# Fetches the source of Debian's zlib package for the WebAssembly build of the
# page, which cannot link the system's libz: the archive's own signed source
# package, through apt-get with a sources file and state folders of the
# build's own, so that the system's apt configuration and lists are left as
# they are. The archive is the one the system's apt already uses (the main
# suite: security suites serve no source packages here).
# Usage: fetch-zlib-source.sh DEST VERSION
# Leaves DEST/zlib_UPSTREAM.orig.tar.* and its siblings; does nothing when
# the original tarball is already there.
set -euo pipefail
dest=$1
version=$2
upstream=${version#*:}
upstream=${upstream%-*}
if compgen -G "$dest/zlib_${upstream}.orig.tar.*" >/dev/null; then
  exit 0
fi
mkdir -p "$dest"
apt_dir="$dest/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# The system's Debian archive entries, as source entries. Both forms of
# configuration are read: deb822 stanzas and one-line entries.
sources="$apt_dir/sources.list"
: >"$sources"
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[^\n]*deb/ && /debian-archive-keyring/ && !/-security/ {
    sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
done >"$apt_dir/sources.d/system.sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  grep -E '^deb[[:space:]]' "$file" | grep -v -- '-security' | sed 's/^deb[[:space:]]/deb-src /' >>"$sources" || true
done
[ -s "$apt_dir/sources.d/system.sources" ] || rm "$apt_dir/sources.d/system.sources"
if [ ! -s "$sources" ] && [ -z "$(ls "$apt_dir/sources.d")" ]; then
  echo "fetch-zlib-source: no Debian archive in the system's apt sources" >&2
  exit 1
fi

apt_options=(
  -o Dir::Etc::sourcelist="$sources"
  -o Dir::Etc::sourceparts="$apt_dir/sources.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=1
  -o APT::Sandbox::User=root
)
apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
  { cat "$apt_dir/update.log" >&2; exit 1; }
(cd "$dest" && apt-get "${apt_options[@]}" -q source --download-only "zlib=$version") >"$apt_dir/source.log" 2>&1 ||
  { cat "$apt_dir/source.log" >&2; exit 1; }
rm -rf "$apt_dir"
compgen -G "$dest/zlib_${upstream}.orig.tar.*" >/dev/null
