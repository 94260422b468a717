#!/usr/bin/env python3
"""The path prompts as a person at a terminal meets them.

The program runs with its standard input and output on a real pseudo-terminal
(its controlling terminal, so Ctrl-C reaches it as it would from a shell) and
its standard error on a pipe, so the re-ask messages can be told apart from
the dialogue. Keys are sent only once the program shows the prompt they answer.
Every wait is bounded; a case that hangs fails with what the screen showed.

Usage: path_prompt_pty_test.py PATH_TO_PNGCHUNK [unittest arguments]
"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zlib

PROGRAM = None
WAIT_SECONDS = 10    # for one expected piece of output
FINISH_SECONDS = 10  # for the program to end

PNG_PROMPT = "PNGファイル (*.png) : ".encode()
ALL_PROMPT = "すべてのファイル (*.*) : ".encode()
MENU = "処理を選択(1:チャンク挿入 2:チャンク抽出) : ".encode()
NAME_PROMPT = "挿入チャンク名を入力 : ".encode()
SELECT_CHUNK = "抽出チャンクを番号で選択 : ".encode()
NO_SUCH_FILE = "ファイルが見つかりません\n".encode()
TOO_LONG = "パスが長すぎるか、作業フォルダがありません(259バイトまで)\n".encode()
IS_FOLDER = "フォルダです。ファイルを選んでください\n".encode()

LEFT, RIGHT, UP = b"\x1b[D", b"\x1b[C", b"\x1b[A"
CTRL_A, CTRL_E, CTRL_U, CTRL_D, CTRL_C = b"\x01", b"\x05", b"\x15", b"\x04", b"\x03"
BACKSPACE, DELETE, HOME, END = b"\x7f", b"\x1b[3~", b"\x1b[H", b"\x1b[F"
CTRL_W = b"\x17"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


IHDR_DATA = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
PNG = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", IHDR_DATA) + chunk(b"IDAT", b"x" * 12) +
       chunk(b"IEND", b""))


def terminal_modes(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, check=True).stdout


class Terminal:
    """One run of the program on a fresh pseudo-terminal."""

    def __init__(self, args, folder, home, job_control=False, line_mode=True):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        if not line_mode:
            # Each read may then return several lines at once.
            modes = termios.tcgetattr(self.slave)
            modes[3] &= ~termios.ICANON
            termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        self.modes_before = terminal_modes(self.slave)
        err_read, err_write = os.pipe()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
               "LANG": "C.UTF-8", "HOME": home}
        command = [PROGRAM] + args
        pass_fds = ()
        if job_control:
            # A shell's part: the program in a process group of its own, so
            # that Ctrl-Z can stop it (a lone session leader's stop would be
            # discarded).
            self.stops, stops_write = os.pipe()
            conts_read, self.conts = os.pipe()
            command = [sys.executable, os.path.abspath(__file__), "--job-control",
                       str(stops_write), str(conts_read)] + command
            pass_fds = (stops_write, conts_read)
        self.process = subprocess.Popen(
            command, cwd=folder, env=env, stdin=self.slave, stdout=self.slave,
            stderr=err_write, start_new_session=True, pass_fds=pass_fds,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(err_write)
        for fd in pass_fds:
            os.close(fd)
        self.err_pipe = err_read
        self.screen = b""  # everything the program showed
        self.seen = 0      # how much of it earlier expectations consumed

    def read_some(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return False
        self.screen += data
        return bool(data)

    def expect(self, text):
        """Waits until `text` shows after what was expected before."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            at = self.screen.find(text, self.seen)
            if at >= 0:
                self.seen = at + len(text)
                return
            left = deadline - time.monotonic()
            if left <= 0 or (not self.read_some(left) and self.process.poll() is not None):
                raise AssertionError("never showed %r; the screen: %r" % (text, self.screen))

    def expect_prompt(self, prompt):
        """Waits for `prompt` and for the line editor to take the terminal.

        Keys that arrive before would go through the terminal's own line
        editing, as they would if a person typed ahead of the prompt."""
        self.expect(prompt)
        deadline = time.monotonic() + WAIT_SECONDS
        while termios.tcgetattr(self.slave)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the line editor never took the terminal")
            time.sleep(0.01)

    def wait_stopped(self):
        """With job control: waits until the program has stopped."""
        ready, _, _ = select.select([self.stops], [], [], WAIT_SECONDS)
        if not ready or os.read(self.stops, 1) != b"s":
            ended = "ended" if ready else "still running"
            raise AssertionError("did not stop (the job's parent %s); the screen: %r"
                                 % (ended, self.screen))

    def continue_job(self):
        os.write(self.conts, b"c")

    def send(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """Waits for the end; returns (status, standard error, modes before, modes after)."""
        try:
            status = self.process.wait(FINISH_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("did not end; the screen: %r" % self.screen)
        while self.read_some(0.05):
            pass
        err = b""
        while True:
            data = os.read(self.err_pipe, 4096)
            if not data:
                break
            err += data
        modes_after = terminal_modes(self.slave)
        for fd in (self.master, self.slave, self.err_pipe):
            os.close(fd)
        return status, err, self.modes_before, modes_after


class PathPrompts(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.temp.name, "work")
        self.home = os.path.join(self.temp.name, "home")
        os.mkdir(self.folder)
        os.mkdir(self.home)

    def tearDown(self):
        self.temp.cleanup()

    def make(self, name, data=b""):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        with open(os.path.join(self.folder, path), "rb") as f:
            return f.read()

    def run_terminal(self, args, job_control=False, line_mode=True):
        term = Terminal(args, self.folder, self.home, job_control, line_mode)
        self.addCleanup(lambda: term.process.poll() is None and term.process.kill())
        return term

    def finish(self, term, status=0, err=b""):
        got_status, got_err, before, after = term.finish()
        self.assertEqual(got_status, status, term.screen)
        self.assertEqual(got_err, err)
        self.assertEqual(after, before, "terminal modes not restored")

    def cwd(self, name):
        return (self.folder + "/" + name).encode()

    def finish_with_opened(self, term, name, err=b""):
        """The PNG opened is `name` in the test's folder; the run then ends at the menu."""
        term.expect(self.cwd(name) + b"\r\n")
        term.expect(MENU)
        term.send(b"3\r")
        self.finish(term, err=err)

    def test_tab_completes_a_unique_file_name(self):
        self.make("in.png", PNG)
        self.make("five.bin", b"hello")
        term = self.run_terminal(["in.png"])
        term.expect(MENU)
        term.send(b"1\r")
        term.expect_prompt(ALL_PROMPT)
        term.send(b"fi\t")
        term.expect(b"ve.bin")
        term.send(b"\r")
        term.expect(self.cwd("five.bin") + b"\r\n")
        term.expect(NAME_PROMPT)
        term.send(b"ruSt\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(b"out.png\r")
        self.finish(term)
        self.assertEqual(self.read("out.png"), PNG[:-12] + chunk(b"ruSt", b"hello") + PNG[-12:])

    def test_tab_completes_a_folder_with_its_slash(self):
        self.make("my dir/in (1).png", PNG)
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"my\t")
        term.expect(b"dir/")
        term.send(b"i\t")
        term.expect(b"n (1).png")
        term.send(b"\r")
        self.finish_with_opened(term, "my dir/in (1).png")

    def test_a_second_tab_lists_the_candidates(self):
        self.make("alpha.png", PNG)
        self.make("alps.png", PNG)
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"al\t")
        term.expect(b"p")  # the common part is completed
        term.send(b"\t")
        term.expect(b"alpha.png")
        term.expect(b"alps.png")
        term.expect_prompt(PNG_PROMPT)  # shown again under the list, with the line so far
        term.send(b"s.png\r")
        self.finish_with_opened(term, "alps.png")

    def test_arrow_keys_and_home_end_edit_the_line(self):
        self.make("in.png", PNG)
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"junk" + CTRL_U + b"n.pn" + LEFT * 4 + b"i" + CTRL_E + b"X" + LEFT + b"g" +
                  RIGHT + BACKSPACE)
        term.send(CTRL_A + b"Q" + HOME + DELETE + END + b" two words" + CTRL_W + CTRL_W + b"\r")
        self.finish_with_opened(term, "in.png")

    def test_up_brings_back_an_earlier_path_after_a_re_ask(self):
        self.make("in.png", PNG)
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"in.pngx\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(UP)
        term.expect(b"in.pngx")
        term.send(BACKSPACE + b"\r")
        self.finish_with_opened(term, "in.png", err=NO_SUCH_FILE)

    def test_a_folder_and_an_empty_line_are_asked_again(self):
        self.make("sub/in.png", PNG)
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"sub\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(b"\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(b"  'sub/in.png' \r")
        self.finish_with_opened(term, "sub/in.png", err=IS_FOLDER)

    def test_ctrl_d_on_an_empty_line_cancels(self):
        self.make("in.png", PNG)
        term = self.run_terminal(["in.png"])
        term.expect(MENU)
        term.send(b"2\r")
        term.expect(SELECT_CHUNK)
        term.send(b"0\r")
        term.expect_prompt(ALL_PROMPT)
        term.send(CTRL_D)
        self.finish(term)
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.png"])

    def test_ctrl_c_ends_the_run_and_restores_the_terminal(self):
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"half typ" + LEFT)
        term.send(CTRL_C)
        self.finish(term, status=-signal.SIGINT)

    def test_ctrl_z_stops_with_the_terminal_restored_and_editing_goes_on(self):
        self.make("in.png", PNG)
        term = self.run_terminal([], job_control=True)
        term.expect_prompt(PNG_PROMPT)
        term.send(b"in.p")
        term.expect(b"in.p")
        term.send(b"\x1a")  # Ctrl-Z
        term.wait_stopped()
        self.assertEqual(terminal_modes(term.slave), term.modes_before)
        term.continue_job()
        deadline = time.monotonic() + WAIT_SECONDS
        while termios.tcgetattr(term.slave)[3] & termios.ICANON:
            self.assertLess(time.monotonic(), deadline, "editing modes not taken again")
            time.sleep(0.01)
        term.send(b"ng\r")
        self.finish_with_opened(term, "in.png")

    def test_a_path_too_long_is_asked_for_again_with_the_reason(self):
        term = self.run_terminal([])
        term.expect_prompt(PNG_PROMPT)
        term.send(b"x" * 300 + b"\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(CTRL_D)
        self.finish(term, err=TOO_LONG)

    def test_a_number_typed_ahead_on_the_menu_line_is_not_lost(self):
        self.make("in.png", PNG)
        term = self.run_terminal(["in.png"])
        term.expect(MENU)
        term.send(b"2 1\r")
        term.expect_prompt(ALL_PROMPT)
        term.send(b"~/out.bin\r")
        self.finish(term)
        with open(os.path.join(self.home, "out.bin"), "rb") as f:
            self.assertEqual(f.read(), b"x" * 12)

    def test_lines_typed_ahead_of_a_path_prompt_are_not_lost(self):
        self.make("in.png", PNG)
        self.make("five.bin", b"hello")
        term = self.run_terminal(["in.png"])
        term.expect(MENU)
        term.send(b"1\rfive.bin\rruSt\r")  # pasted in one piece
        term.expect(self.cwd("five.bin") + b"\r\n")
        term.expect_prompt(PNG_PROMPT)
        term.send(b"out.png\r")
        self.finish(term)
        self.assertEqual(self.read("out.png"), PNG[:-12] + chunk(b"ruSt", b"hello") + PNG[-12:])

    def test_lines_typed_ahead_without_the_terminals_line_mode_are_not_lost(self):
        # The answers before the path arrive in one read; those after the
        # menu's line must still reach the line editor.
        self.make("in.png", PNG)
        term = self.run_terminal(["in.png"], line_mode=False)
        term.expect(MENU)
        term.send(b"2 1\nout.bin\n")
        term.expect(ALL_PROMPT)
        self.finish(term)
        self.assertEqual(self.read("out.bin"), b"x" * 12)

    def test_what_an_answer_left_on_its_line_is_not_a_path(self):
        self.make("in.png", PNG)
        self.make("five.bin", b"hello")
        term = self.run_terminal(["in.png"])
        term.expect(MENU)
        term.send(b"1\r")
        term.expect_prompt(ALL_PROMPT)
        term.send(b"five.bin\r")
        term.expect(NAME_PROMPT)
        term.send(b"ruStacean\r")
        term.expect_prompt(PNG_PROMPT)
        term.send(b"my\\ out.png\r")
        self.finish(term)
        self.assertEqual(self.read("my out.png"),
                         PNG[:-12] + chunk(b"ruSt", b"hello") + PNG[-12:])


def run_job(stops, conts, command):
    """Runs `command` as a shell runs a foreground job: in its own process
    group, given the terminal. Each time it stops, writes "s" to `stops`, takes
    the terminal back, and on a byte from `conts` gives the terminal to it again
    and continues it. Ends with the job's status."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(command[0], command)
    # Both sides set the group, as shells do, so that neither waits on the
    # other; once the child has started the program, ours fails with EACCES.
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass
    os.tcsetpgrp(0, pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            code = os.waitstatus_to_exitcode(status)
            if code < 0:
                signal.signal(-code, signal.SIG_DFL)
                os.kill(os.getpid(), -code)
            sys.exit(code)
        os.tcsetpgrp(0, os.getpgrp())
        os.write(stops, b"s")
        os.read(conts, 1)
        os.tcsetpgrp(0, pid)
        os.killpg(pid, signal.SIGCONT)


def main():
    if len(sys.argv) > 4 and sys.argv[1] == "--job-control":
        run_job(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])
    global PROGRAM
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
