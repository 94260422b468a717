#!/usr/bin/python3
# The few lines a pypng user writes to list, extract, insert or remove
# chunks, timed beside pngchunk and pngchunk-cli by the benchmark. Chunks
# stream through one at a time; each one's CRC is checked as it is read.
#   pypng_chunks.py list PNG
#   pypng_chunks.py extract PNG NUMBER OUT
#   pypng_chunks.py insert PNG TYPE DATA OUT     (the new chunk goes before IEND)
#   pypng_chunks.py remove PNG NUMBER OUT
import sys

import png


def chunks(path):
    return png.Reader(filename=path).chunks()


def insert_before_iend(chunks, new):
    for chunk in chunks:
        if chunk[0] == b'IEND':
            yield new
        yield chunk


command, path = sys.argv[1], sys.argv[2]
if command == 'list':
    for number, (kind, data) in enumerate(chunks(path)):
        print(number, kind.decode('latin-1'), len(data))
elif command == 'extract':
    wanted = int(sys.argv[3])
    for number, (kind, data) in enumerate(chunks(path)):
        if number == wanted:
            with open(sys.argv[4], 'wb') as out:
                out.write(data)
            break
elif command == 'insert':
    with open(sys.argv[4], 'rb') as data:
        new = (sys.argv[3].encode('latin-1'), data.read())
    with open(sys.argv[5], 'wb') as out:
        png.write_chunks(out, insert_before_iend(chunks(path), new))
elif command == 'remove':
    wanted = int(sys.argv[3])
    with open(sys.argv[4], 'wb') as out:
        png.write_chunks(out, (c for number, c in enumerate(chunks(path)) if number != wanted))
else:
    sys.exit('usage: pypng_chunks.py list|extract|insert|remove PNG ...')
