#!/usr/bin/env bash
# pngchunk-cli repair beside pngfix (--strip=crc, the usual way to mend bad
# CRCs) on the same set of damaged files: PNG files from /usr/share, each
# damaged in one way or several (a bad CRC of an ancillary chunk or of IDAT,
# junk after IEND, IEND missing, a cut inside IEND or inside the image data).
# For each kind and each tool: how many outputs check and pngcheck find
# valid (a file a tool writes no output for counts as not made valid), and
# how many outputs are written with the image data byte for byte the same.
# Figures only, no verdict.
# Usage: repair_peers.sh PNGCHUNK_CLI [FILES]
set -euo pipefail
cli=$(realpath "$1")
most=${2:-150}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The damaged set: the first FILES valid PNG files under /usr/share (in path
# order, up to 1 MiB), each in every kind of damage that applies to it.
find /usr/share -name '*.png' -type f -size -1024k -print0 | sort -z >"$scratch/list"
mkdir "$scratch/damaged"
/usr/bin/python3 - "$scratch/list" "$scratch/damaged" "$most" "$cli" <<'PY'
import os, struct, subprocess, sys, zlib
listing, out, most, cli = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def chunks(data):
    at, found = 8, []
    while at + 12 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        if at + 12 + length > len(data):
            break
        found.append((at, length, kind))
        at += 12 + length
    return found

def bad_crc(data, chunk):
    at, length, _ = chunk
    b = bytearray(data)
    b[at + 8 + length + 3] ^= 0x5A
    return bytes(b)

done = 0
for path in open(listing, 'rb').read().split(b'\0'):
    if done == most or not path:
        break
    data = open(path, 'rb').read()
    if not data.startswith(b'\x89PNG\r\n\x1a\n'):
        continue
    if subprocess.run([cli, 'check', '-q', path], capture_output=True).returncode != 0:
        continue
    found = chunks(data)
    if not found or found[-1][2] != b'IEND':
        continue
    idats = [c for c in found if c[2] == b'IDAT']
    extra = [c for c in found if c[2][0:1].islower()]
    iend = found[-1]
    kinds = {
        'idat_crc': bad_crc(data, idats[0]),
        'after_iend': data + b'\r\nsaved by a browser\n',
        'iend_missing': data[:iend[0]],
        'cut_in_iend': data[:len(data) - 3],
        'cut_in_idat': data[:idats[-1][0] + 8 + idats[-1][1] // 2],
        'crc_and_junk': bad_crc(data, idats[-1]) + b'\0' * 100,
    }
    if extra:
        kinds['ancillary_crc'] = bad_crc(data, extra[0])
    done += 1
    for kind, damaged in kinds.items():
        os.makedirs(os.path.join(out, kind), exist_ok=True)
        open(os.path.join(out, kind, '%04d.png' % done), 'wb').write(damaged)
print(done, 'files from /usr/share')
PY

# The image data of a file: its IDAT bytes, or nothing.
cat >"$scratch/image.py" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at, out = 8, b''
while at + 12 <= len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    if kind == b'IDAT':
        out += data[at + 8:at + 8 + length]
    at += 12 + length
sys.stdout.buffer.write(out)
PY

printf '%-14s %-8s %6s %14s %16s %18s\n' kind tool files "valid (check)" "valid (pngcheck)" "written, data same"
for folder in "$scratch"/damaged/*/; do
  kind=$(basename "$folder")
  for tool in repair pngfix; do
    out="$scratch/out/$kind/$tool"
    mkdir -p "$out"
    files=0 by_check=0 by_pngcheck=0 same=0
    for file in "$folder"*.png; do
      name=$(basename "$file")
      files=$((files + 1))
      if [ "$tool" = repair ]; then
        "$cli" repair -q -o "$out/$name" "$file" >/dev/null 2>&1 || true
      else
        pngfix --quiet --strip=crc --out="$out/$name" "$file" >/dev/null 2>&1 || true
      fi
      [ -f "$out/$name" ] || continue
      "$cli" check -q "$out/$name" >/dev/null 2>&1 && by_check=$((by_check + 1))
      pngcheck -q "$out/$name" >/dev/null 2>&1 && by_pngcheck=$((by_pngcheck + 1))
      cmp -s <(/usr/bin/python3 "$scratch/image.py" "$file") <(/usr/bin/python3 "$scratch/image.py" "$out/$name") &&
        same=$((same + 1))
    done
    printf '%-14s %-8s %6d %14d %16d %18d\n' "$kind" "$tool" "$files" "$by_check" "$by_pngcheck" "$same"
  done
done
