#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Start-up cost of both programs against `dialog --msgbox` and
`whiptail --msgbox`, in one run:
each is started on a pseudo-terminal (80x25) on a sample board, waits for
its first screen, gets the keys that end it at once, and is counted by
`strace -c -f` (system calls) and `valgrind --tool=callgrind` (instructions).
Idle: each program is then left waiting at its first screen for a few
seconds while its CPU time and context switches (wakeups) are read.

usage: bench/startup_cost.py RELEASE_BUILD_DIR
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time


def run_in_pty(argv, cwd, keys, quiet=0.5):
    """Runs argv on a new pseudo-terminal, types keys once it has been quiet
    for `quiet` seconds, and waits for its end."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(cwd)
            os.environ["TERM"] = "xterm"
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    def pump(limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], quiet)
            if not ready:
                return True
            try:
                if not os.read(fd, 65536):
                    return False
            except OSError:
                return False
        return True
    pump(60)
    os.write(fd, keys)
    pump(60)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return status


def syscalls(argv, cwd, keys):
    out = tempfile.mktemp(prefix="strace-")
    run_in_pty(["strace", "-c", "-f", "-o", out] + argv, cwd, keys)
    text = open(out).read()
    os.unlink(out)
    m = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)\s+(\d+)?\s*total", text, re.M)
    return int(m.group(1)) if m else -1


def instructions(argv, cwd, keys):
    out = tempfile.mktemp(prefix="callgrind-")
    run_in_pty(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv, cwd, keys, quiet=2.0)
    total = -1
    for line in open(out):
        if line.startswith("summary:") or line.startswith("totals:"):
            total = int(line.split()[1])
    os.unlink(out)
    return total


def idle(argv, cwd, seconds=5):
    """CPU ticks and context switches of a program waiting at its first screen."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(cwd)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    time.sleep(1.0)
    while select.select([fd], [], [], 0.2)[0]:
        os.read(fd, 65536)
    def sample():
        stat = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        status = open("/proc/%d/status" % pid).read()
        switches = sum(int(v) for v in re.findall(r"ctxt_switches:\s+(\d+)", status))
        return int(stat[11]) + int(stat[12]), switches
    cpu0, sw0 = sample()
    time.sleep(seconds)
    cpu1, sw1 = sample()
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    return cpu1 - cpu0, sw1 - sw0


def main():
    build = os.path.abspath(sys.argv[1])
    board = tempfile.mkdtemp(prefix="vantrel-startup-")
    subprocess.run([os.path.join(build, "vantrel-make-board"), board], check=True, stdout=subprocess.DEVNULL)
    programs = [
        ("level-editor", [os.path.join(build, "level-editor")], b"  \r"),
        ("protocol-editor", [os.path.join(build, "protocol-editor")], b"Q"),
        ("dialog --msgbox", ["dialog", "--msgbox", "Hello", "6", "30"], b"\r"),
        ("whiptail --msgbox", ["whiptail", "--msgbox", "Hello", "6", "30"], b"\r"),
    ]
    rows = []
    for name, argv, keys in programs:
        rows.append((name, syscalls(argv, board, keys), instructions(argv, board, keys)))
    base = rows[2]  # the ratios are to dialog's
    print("%-18s %12s %8s %16s %8s" % ("start and quit", "syscalls", "ratio", "instructions", "ratio"))
    for name, calls, ins in rows:
        print("%-18s %12d %8.2f %16d %8.2f" % (name, calls, calls / base[1], ins, ins / base[2]))
    # A session that changes level 1's description, saves and quits, less
    # the plain start and quit: the system calls of the edit and the save.
    edit_save = b"\r1x\rQ \r \r"
    calls = syscalls(programs[0][1], board, edit_save)
    print("level-editor: edit one field, save, quit: %d system calls (%d more than start and quit)" %
          (calls, calls - rows[0][1]))
    for name, argv, _ in programs[:2]:
        ticks, switches = idle(argv, board)
        print("%-18s idle 5 s: %d CPU ticks, %d context switches" % (name, ticks, switches))
    shutil.rmtree(board)


if __name__ == "__main__":
    main()
