#!/usr/bin/env bash
# pngchunk-cli strip over every PNG file under /usr/share, copied to a scratch
# folder, side by side with the tools people use to clean images: pngcrush
# (-rem alla, which also re-encodes) and exiftool (-all= -overwrite_original).
# Each tool gets a fresh copy for each of ROUNDS rounds; the table shows the
# median time and whether every file's image data (its IDAT bytes) is still
# byte for byte what it was. Usage: strip_peers.sh PNGCHUNK_CLI [ROUNDS]
set -euo pipefail
cli=$(realpath "$1")
rounds=${2:-3}
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

find /usr/share -name '*.png' -type f -print0 | sort -z >"$scratch/list"
count=$(tr -cd '\0' <"$scratch/list" | wc -c)
mkdir "$scratch/original"
tar --null -T "$scratch/list" -cf - 2>/dev/null | tar -xf - -C "$scratch/original"

fresh_copy() {  # folder
  rm -rf "$1"
  cp -a "$scratch/original" "$1"
}

# The IDAT bytes of every PNG file under a folder, one digest per file, in order.
image_digests() {  # folder
  /usr/bin/python3 - "$1" <<'EOF'
import hashlib, os, struct, sys
root = sys.argv[1]
for folder, _, names in sorted(os.walk(root)):
    for name in sorted(names):
        data = open(os.path.join(folder, name), 'rb').read()
        at, idat = 8, hashlib.sha256()
        while at + 12 <= len(data):
            length, kind = struct.unpack('>I4s', data[at:at + 8])
            if kind == b'IDAT':
                idat.update(data[at + 8:at + 8 + length])
            at += 12 + length
        print(os.path.relpath(os.path.join(folder, name), root), idat.hexdigest())
EOF
}
image_digests "$scratch/original" >"$scratch/before"

# Runs `command` on a fresh copy in $scratch/work for each round; prints the
# median wall time and whether the image data stayed the same in every file.
measure() {  # name, command (run in $scratch/work's parent, with WORK set)
  local name=$1 command=$2 times=() i
  for ((i = 0; i < rounds; i++)); do
    fresh_copy "$scratch/work"
    local start end
    start=$(date +%s.%N)
    WORK="$scratch/work" bash -c "$command" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  image_digests "$scratch/work" >"$scratch/after"
  local same
  same=$(join <(sort "$scratch/before") <(sort "$scratch/after") | awk '$2 == $3' | wc -l)
  printf '| %s | %.2f | %d of %d |\n' "$name" "$median" "$same" "$count"
}

echo "strip every PNG file under /usr/share ($count files), medians of $rounds rounds, seconds"
echo
echo "| tool | time | image data unchanged |"
echo "|---|---|---|"
measure "pngchunk-cli strip -i -r (-j $jobs)" "'$cli' strip -q -i -r \"\$WORK\""
measure "pngchunk-cli strip -i -r -j 1" "'$cli' strip -q -i -r -j 1 \"\$WORK\""
measure "exiftool -all= -overwrite_original -r" "exiftool -q -q -all= -overwrite_original -r -ext png \"\$WORK\""
measure "pngcrush -rem alla -ow (xargs -P $jobs)" \
  "find \"\$WORK\" -name '*.png' -type f -print0 | xargs -0 -n 1 -P $jobs pngcrush -q -rem alla -ow"
