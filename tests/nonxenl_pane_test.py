#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The built programs in a terminal with automatic margins but without
delayed wrap (terminfo am without xenl: cons25, ansi, scoansi), which wraps,
and on the bottom row scrolls, as soon as a glyph lands in the last column.

Each program runs on a pseudo-terminal; every byte it sends goes into two
emulated 80x25 screens: an ordinary one with delayed wrap and one without.
After each step both must show the same cells and cursor, and the screen's
first row must hold what the program drew there.

usage: nonxenl_pane_test.py BUILD_DIR
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

import pyte
from pyte import modes


class NoDelayedWrapScreen(pyte.Screen):
    """A glyph in the last column moves the cursor on at once."""

    def draw(self, data):
        for char in data:
            super().draw(char)
            if self.cursor.x == self.columns and modes.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()


COLS, ROWS = 80, 25


def cells(screen):
    return [[(c.data, c.fg, c.bg) for c in (screen.buffer[y][x] for x in range(COLS))]
            for y in range(ROWS)], (screen.cursor.x, screen.cursor.y)


class Pane:
    def __init__(self, argv, cwd):
        self.screens = [pyte.Screen(COLS, ROWS), NoDelayedWrapScreen(COLS, ROWS)]
        self.streams = [pyte.ByteStream(s) for s in self.screens]
        self.sent = b""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                os.chdir(cwd)
                os.environ["TERM"] = "xterm"
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def pump(self, quiet=0.3, limit=10.0):
        """Takes what the program sends until it has been quiet a while."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.sent += data
            for stream in self.streams:
                stream.feed(data)

    def type(self, keys):
        os.write(self.fd, keys)
        self.pump()

    def row(self, y, screen=1):
        return self.screens[screen].display[y - 1].rstrip()

    def check(self, step, first_row):
        with_wrap, without = (cells(s) for s in self.screens)
        failures = []
        if with_wrap != without:
            failures.append("%s: the screens differ; rows without delayed wrap:\n%s" %
                            (step, "\n".join(self.screens[1].display)))
        if first_row is not None and not self.row(1).startswith(first_row):
            failures.append("%s: row 1 is %r, not %r" % (step, self.row(1), first_row))
        return failures

    def end(self):
        try:
            _, status = os.waitpid(self.pid, 0)
        finally:
            os.close(self.fd)
        return status


def protocol_file(count):
    """count 424-byte records named 1 .. count, one name of 40 characters."""
    out = bytearray()
    for n in range(1, count + 1):
        rec = bytearray(424)
        name = (b"W" * 40) if n == count else ("protocol %d" % n).encode()
        rec[2] = len(name)
        rec[3:3 + len(name)] = name
        out += rec
    return bytes(out)


BOARDS = []  # removed when main ends, on every path


def board(build):
    d = tempfile.mkdtemp(prefix="vantrel-nonxenl-")
    BOARDS.append(d)
    data = os.path.join(d, "data") + "/"
    os.mkdir(data)
    with open(os.path.join(d, "vantrel.ini"), "w") as f:
        f.write("[Paths]\nData=%s\n[Toggles]\ndirectWrites=1\ncheckSnow=0\n" % data)
    return d, data


def main():
    build = os.path.abspath(sys.argv[1])
    try:
        for fd in os.openpty():
            os.close(fd)
    except OSError as e:
        # 77: ctest counts the test as skipped.
        print("skipped: this user cannot open a pseudo-terminal (%s)" % e.strerror)
        return 77
    failures = []

    d, data = board(build)
    pane = Pane([os.path.join(build, "level-editor")], d)
    pane.pump()
    failures += pane.check("level menu", None)
    if "edit levels" not in pane.row(6):
        failures.append("level menu: row 6 is %r" % pane.row(6))
    for step, keys in [("edit screen", b"\r"), ("next level", b"]"), ("Ctrl-L", b"\x0c"),
                       ("a field", b"1"), ("the field left", b"\x1b")]:
        pane.type(keys)
        failures += pane.check("level " + step, "vantrel user level editor")
    pane.type(b"Q  \r")
    pane.end()

    # 40 records: the title, the rule, 40 lines and the cursor's row; the
    # last 25 of those 43 rows show.
    for count, first in [(5, "protocol editor"), (40, "17:protocol 17")]:
        d, data = board(build)
        with open(os.path.join(data, "protocol.dat"), "wb") as f:
            f.write(protocol_file(count))
        pane = Pane([os.path.join(build, "protocol-editor")], d)
        pane.pump()
        failures += pane.check("protocol list of %d" % count, first)
        pane.type(b"\x0c")
        failures += pane.check("protocol list of %d, Ctrl-L" % count, first)
        pane.type(b"Q")
        pane.end()

    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        status = main()
    finally:
        for d in BOARDS:
            shutil.rmtree(d, ignore_errors=True)
    sys.exit(status)
