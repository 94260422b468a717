#!/usr/bin/env python3
"""The manual pages as a reader sees them: each renders through man and
mandoc without a warning, the Japanese pages have no space between two
Japanese phrases (roff puts one at every line end of the source), and the
JSON shapes the pages give are those pngchunk-cli writes, in both languages.

Usage: manual_test.py MAN_FOLDER PNGCHUNK_CLI
(MAN_FOLDER: the built pages, man1/ and ja/man1/.)
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

man_folder, program = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def render(page):
    """The page as man shows it, plain text, and what troff said on the way."""
    environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", page], env=environment,
                            capture_output=True)
    text = re.sub(".\b", "", result.stdout.decode("utf-8"))  # overstrikes for bold and underline
    return text, result.stderr.decode("utf-8", "replace")


if not shutil.which("man") or not shutil.which("mandoc"):
    print("man or mandoc is not installed: skipped")
    sys.exit(0)

pages = {
    "en": os.path.join(man_folder, "man1", "pngchunk-cli.1"),
    "ja": os.path.join(man_folder, "ja", "man1", "pngchunk-cli.1"),
}
every_page = list(pages.values()) + [os.path.join(man_folder, "man1", "pngchunk.1"),
                                     os.path.join(man_folder, "ja", "man1", "pngchunk.1")]
rendered = {}
for page in every_page:
    lint = subprocess.run(["mandoc", "-Tlint", "-W", "warning", page], capture_output=True, text=True)
    if lint.stdout or lint.stderr:
        fail("mandoc -Tlint " + page + ":\n" + lint.stdout + lint.stderr)
    text, warnings = render(page)
    if warnings:
        fail("man -l " + page + ":\n" + warnings)
    if len(text) < 1000:
        fail("man -l " + page + ": nearly empty")
    rendered[page] = text

# A space between two Japanese characters, or after a Japanese comma or
# full stop, is a line end of the source that roff turned into a space.
japanese = "\u3001-\u30ff\u4e00-\u9fff\uff01-\uff5e"
# The listing line of pngchunk, "(番号 : 種類名 長さ byte)", spaces the words as the program does.
meant = ["種類名 長さ"]
stray = re.compile("([" + japanese + "]) +([" + japanese + "])|([\u3001\u3002]) +\\S")
for page in every_page:
    if "/ja/" not in page:
        continue
    for number, line in enumerate(rendered[page].splitlines(), 1):
        shown = line.strip()
        for phrase in meant:
            shown = shown.replace(phrase, "")
        found = stray.search(shown)
        if found:
            fail("%s line %d: a space inside Japanese text: %r" % (page, number, shown))

# The JSON shapes the pages give, {"file", "valid", "errors": [...]} and the
# like, against the objects pngchunk-cli writes: every shape shown is one it
# writes, and check's two are shown.
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def objects(value):
    """Every JSON object in value, innermost included."""
    if isinstance(value, dict):
        yield value
        for member in value.values():
            yield from objects(member)
    elif isinstance(value, list):
        for item in value:
            yield from objects(item)


with tempfile.TemporaryDirectory() as folder:
    broken = os.path.join(folder, "broken.png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nnot chunks")
    image = os.path.join(folder, "image.png")
    with open(image, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
                + chunk(b"tEXt", b"Comment\0hello") + chunk(b"IDAT", zlib.compress(b"\0\0"))
                + chunk(b"IEND", b""))
    damaged = os.path.join(folder, "damaged.png")
    with open(image, "rb") as f:
        whole = bytearray(f.read())
    whole[-13] ^= 1  # the last byte of IDAT's CRC
    with open(damaged, "wb") as f:
        f.write(whole)
    runs = [["check", "--json", broken], ["check", "--json", image], ["list", "--json", image],
            ["text", "--json", image], ["text", "--keywords", "--json", image],
            ["repair", "--json", "-n", damaged], ["repair", "--json", "-n", broken]]
    real_shapes = []
    for arguments in runs:
        written = subprocess.run([program] + arguments, capture_output=True, text=True).stdout
        for line in written.splitlines():
            for found in objects(json.loads(line)):
                if set(found.keys()) not in real_shapes:
                    real_shapes.append(set(found.keys()))
    check_shapes = real_shapes[:2]  # the report, and a problem in it
for language, page in pages.items():
    # A word hyphenated at a line end ("off‐ set") is one word again.
    flowing = re.sub("\u2010\\s+", "", rendered[page].replace("\n", " "))
    shapes = re.findall(r'\{"[^{}]*\}', flowing)
    shown = [set(re.findall(r'"([a-z_]+)"', shape)) for shape in shapes]
    if not shown:
        fail(language + ": no JSON shape in the page")
    for shape, keys in zip(shapes, shown):
        if '"' not in shape.strip("{}") or not any(keys == real for real in real_shapes):
            fail("%s: the shape %s is none of what pngchunk-cli writes: %s" % (language, shape, real_shapes))
    for real in check_shapes:
        if real not in shown:
            fail("%s: check's shape %s is not shown" % (language, real))

if failures:
    sys.exit(1)
print("ok: the manual pages render, without stray spaces, with the JSON check writes")
