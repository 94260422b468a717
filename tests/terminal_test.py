#!/usr/bin/env python3
"""pngchunk-cli and pngchunk at a terminal, where escapes in names would act.

Each run has its standard input, output and error on one pseudo-terminal, as
in an interactive shell; what the terminal received is compared byte for byte
(the terminal turns each line end into CR LF). Every wait is bounded.

Usage: terminal_test.py PATH_TO_PNGCHUNK_CLI PATH_TO_PNGCHUNK [unittest arguments]
"""
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

CLI = None
PNGCHUNK = None
WAIT_SECONDS = 20


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


IHDR = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
IEND = chunk(b"IEND", b"")
PNG = b"\x89PNG\r\n\x1a\n" + IHDR + chunk(b"IDAT", b"x" * 12) + IEND

# A type whose bytes are the C1 control CSI in UTF-8 (C2 9B), then "2J".
CSI_TYPE = b"\xc2\x9b2J"


def run_at_terminal(args, folder, keys=b"", language=None):
    """Runs a program with all three standard streams on a new terminal."""
    master, slave = pty.openpty()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "LC_ALL": "C.UTF-8"}
    if language:
        env["LANGUAGE"] = language
    process = subprocess.Popen(args, cwd=folder, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    if keys:
        os.write(master, keys)
    screen = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal is gone once the program ended
                data = b""
            if not data:
                break
            screen += data
        elif process.poll() is not None:
            break
    else:
        process.kill()
        raise AssertionError("no end within %d s; the screen showed %r" % (WAIT_SECONDS, screen))
    status = process.wait(timeout=WAIT_SECONDS)
    os.close(master)
    return status, screen.replace(b"\r\n", b"\n")


def heading_and_row(index, offset, type_shown, data, kind):
    crc = zlib.crc32(kind + data)
    return b"%6d %12d %-4s %10d %08X OK\n" % (index, offset, type_shown, len(data), crc)


class Escapes(unittest.TestCase):
    def test_names_and_types_are_shown_without_their_control_characters(self):
        with tempfile.TemporaryDirectory() as folder:
            evil = b"evil\x1b[2J\xc2\x9b.png"
            with open(os.path.join(folder.encode(), evil), "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + chunk(CSI_TYPE, b""))
            with open(os.path.join(folder, "ok.png"), "wb") as f:
                f.write(PNG)
            status, screen = run_at_terminal(
                [CLI, "list", evil, "ok.png", b"missing\x1b]0;title\x07.png"], folder)
            self.assertEqual(status, 1)
            heading = b" chunk       offset type     length CRC      check\n"
            self.assertEqual(
                screen,
                b"evil?[2J?.png:\n" + heading + heading_and_row(0, 8, b"??2J", b"", CSI_TYPE) +
                b"\nok.png:\n" + heading +
                heading_and_row(0, 8, b"IHDR", IHDR[8:-4], b"IHDR") +
                heading_and_row(1, 33, b"IDAT", b"x" * 12, b"IDAT") +
                heading_and_row(2, 57, b"IEND", b"", b"IEND") +
                b"pngchunk-cli: missing?]0;title?.png: no such file\n")

    def test_pngchunk_shows_the_path_without_its_control_characters(self):
        with tempfile.TemporaryDirectory() as folder:
            evil = b"evil\x1b[2J.png"
            with open(os.path.join(folder.encode(), evil), "wb") as f:
                f.write(PNG)
            status, screen = run_at_terminal([PNGCHUNK, evil], folder, keys=b"3\n")
            self.assertEqual(status, 0)
            # The typed answer is echoed wherever the terminal had it first.
            self.assertIn(b"evil?[2J.png\n\n0 : IHDR", screen)
            self.assertNotIn(b"\x1b", screen)


class RawData(unittest.TestCase):
    def test_extract_refuses_to_write_raw_data_to_the_terminal(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "in.png"), "wb") as f:
                f.write(PNG)
            status, screen = run_at_terminal([CLI, "extract", "in.png", "IDAT"], folder)
            self.assertEqual(status, 2)
            self.assertEqual(screen, b"pngchunk-cli: standard output is a terminal; use -o FILE or a pipe\n"
                                     b"pngchunk-cli: Try 'pngchunk-cli extract --help' for more information.\n")
            # -o - insists.
            status, screen = run_at_terminal([CLI, "extract", "in.png", "IDAT", "-o", "-"], folder)
            self.assertEqual(status, 0)
            self.assertEqual(screen, b"x" * 12)

    def test_insert_does_not_wait_for_typed_data_unless_asked(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "in.png"), "wb") as f:
                f.write(PNG)
            status, screen = run_at_terminal([CLI, "insert", "in.png", "ruSt", "-o", "out.png"], folder)
            self.assertEqual(status, 2)
            self.assertEqual(screen, b"pngchunk-cli: standard input is a terminal; give DATA or a pipe\n"
                                     b"pngchunk-cli: Try 'pngchunk-cli insert --help' for more information.\n")
            self.assertFalse(os.path.exists(os.path.join(folder, "out.png")))
            # An explicit "-" reads what is typed, up to Ctrl-D.
            status, screen = run_at_terminal([CLI, "insert", "in.png", "ruSt", "-", "-o", "out.png"], folder,
                                             keys=b"typed\n\x04")
            self.assertEqual(status, 0, screen)
            with open(os.path.join(folder, "out.png"), "rb") as f:
                self.assertEqual(f.read(), PNG[:-12] + chunk(b"ruSt", b"typed\n") + IEND)


class LongTexts(unittest.TestCase):
    """At a terminal a long text shows its start: 10 lines or 2048 bytes."""

    NOTES = b"".join(b"line %d\n" % i for i in range(1, 31))
    # One long line, a three-byte character across byte 2048: the cut comes before it.
    WORKFLOW = b"x" * 2046 + "\u3042".encode() + b"y" * 3000

    def write_file(self, folder, name):
        itxt = b"workflow\0\1\0\0\0" + zlib.compress(self.WORKFLOW)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(PNG[:-12] + chunk(b"tEXt", b"short\0hi") + chunk(b"zTXt", b"notes\0\0" + zlib.compress(self.NOTES)) +
                    chunk(b"iTXt", itxt) + chunk(b"tEXt", b"ten\0" + b"".join(b"%d\n" % i for i in range(10))) +
                    IEND)

    def test_a_long_text_shows_its_start_and_the_command_that_shows_it_whole(self):
        notes_shown = b"".join(b"    line %d\n" % i for i in range(1, 11))
        ten_shown = b"".join(b"    %d\n" % i for i in range(10))
        rest_of_notes = len(self.NOTES) - len(notes_shown) + 40
        rest_of_workflow = len(self.WORKFLOW) - 2046
        cases = [
            (None, b"short (tEXt, chunk 2)\n    hi\n"
                   b"notes (zTXt, chunk 3, compressed)\n" + notes_shown +
                   b"    [%d more bytes; all of it: pngchunk-cli text 'my image.png' --get notes]\n" % rest_of_notes +
                   b"workflow (iTXt, chunk 4, compressed)\n    " + b"x" * 2046 + b"\n"
                   b"    [%d more bytes; all of it: pngchunk-cli text 'my image.png' --get workflow]\n" %
                   rest_of_workflow +
                   b"ten (tEXt, chunk 5)\n" + ten_shown),
            ("ja", b"short (tEXt, \xe3\x83\x81\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xaf 2)\n    hi\n"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            self.write_file(folder, "my image.png")
            for language, want in cases:
                status, screen = run_at_terminal([CLI, "text", "my image.png"], folder, language=language)
                self.assertEqual(status, 0)
                if language is None:
                    self.assertEqual(screen, want)
                else:
                    self.assertTrue(screen.startswith(want), screen[:200])
                    self.assertIn("    [残り %d バイト。全体の表示: pngchunk-cli text 'my image.png' --get workflow]\n"
                                  .encode() % rest_of_workflow, screen)
            # --get shows it whole, and so does the listing through a pipe.
            status, screen = run_at_terminal([CLI, "text", "my image.png", "--get", "workflow"], folder)
            self.assertEqual((status, screen), (0, self.WORKFLOW + b"\n"))
            piped = subprocess.run([CLI, "text", "my image.png"], cwd=folder, capture_output=True,
                                   env={"LC_ALL": "C.UTF-8"}, timeout=WAIT_SECONDS)
            self.assertEqual(piped.returncode, 0)
            self.assertIn(b"    " + self.NOTES.replace(b"\n", b"\n    ").rstrip(b" "), piped.stdout)
            self.assertIn(b"    " + self.WORKFLOW + b"\n", piped.stdout)
            self.assertNotIn(b"more bytes", piped.stdout)


if __name__ == "__main__":
    CLI, PNGCHUNK = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
