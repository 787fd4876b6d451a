#!/usr/bin/env python3
"""What tavlin60 costs while nothing happens.

Starts tavlin60 on a pseudo-terminal LINE with another pseudo-terminal as its
console, as the foreground job of a small shell of its own (so that a
SIGTSTP stops it as it would under bash), waits for the help screen, then
measures over a quiet interval (5 s unless told otherwise) the CPU time the
process used and its voluntary and involuntary context switches (each
wake-up is one voluntary switch), in five states:

  - idle in the main loop;
  - idle inside a prompt (F9 pressed, no answer);
  - a paused display (F3 with a key behind it);
  - idle in the main loop after a stop (SIGTSTP) and a continue (SIGCONT);
  - a send waiting for a line that takes nothing more (F5, far side silent).

Prints one line per state; idle should be zero CPU and zero wake-ups in
each. Not run by CI; standard library only.

    python3 bench/idle_cpu.py [path/to/tavlin60] [--seconds N]
"""

import argparse
import os
import pty
import select
import signal
import sys
import time
import tty

HELP_END = b"ESC  -  Exit\r\n" + b"-" * 79 + b"\r\n"
F1 = b"\x1bOP"
F2 = b"\x1bOQ"
F3 = b"\x1bOR"
F5 = b"\x1b[15~"
F9 = b"\x1b[20~"
F9_PROMPT = b"F9 - Echo mode (0=off, 1=on, <CR>=0) : "
CLOSED = b"F2 - Buffer closed\n\r"
SHOWED = b"F3 - Buffer showed\n\r"
CAPTURED = b"x" * 2000


def read_until(fd, marker, patience=10.0):
    seen = b""
    until = time.monotonic() + patience
    while marker not in seen:
        left = until - time.monotonic()
        if left <= 0:
            sys.exit("no %r on the screen; got %r" % (marker, seen[-200:]))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            seen += os.read(fd, 65536)
    return seen


def read_quietly(fd, quiet=0.5):
    """Everything that arrives until nothing has come for `quiet` seconds."""
    seen = b""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return seen
        seen += os.read(fd, 65536)


def state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(pid, wanted, patience=10.0):
    until = time.monotonic() + patience
    while state(pid) != wanted:
        if time.monotonic() >= until:
            sys.exit("tavlin60 is %s, not %s" % (state(pid), wanted))
        time.sleep(0.01)


def counters(pid):
    with open("/proc/%d/stat" % pid) as stat:
        # Fields after the command name, which is in parentheses.
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks  # utime + stime
    switches = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                switches[name] = int(value)
    return cpu, switches["voluntary_ctxt_switches"], switches["nonvoluntary_ctxt_switches"]


def measure(name, pid, seconds):
    cpu0, vol0, invol0 = counters(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    cpu1, vol1, invol1 = counters(pid)
    cpu = cpu1 - cpu0
    print("%-30s cpu %.3f s in %.1f s (%.3f%% of a core), voluntary switches %d, involuntary %d"
          % (name, cpu, elapsed, 100.0 * cpu / elapsed, vol1 - vol0, invol1 - invol0))


def start_as_job(program, line):
    """tavlin60 as the foreground job of a shell in a console of its own:
    the console's master side, the shell's pid and the program's."""
    report_r, report_w = os.pipe()
    shell, console = pty.fork()
    if shell == 0:
        os.close(report_r)
        job = os.fork()
        if job == 0:
            os.close(report_w)
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # tcsetpgrp from the background
            os.tcsetpgrp(0, os.getpgrp())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            os.execv(program, [program, line])
        os.setpgid(job, job)
        os.write(report_w, b"%d\n" % job)
        os.close(report_w)
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if not os.WIFSTOPPED(status):
                os._exit(0)
    os.close(report_w)
    job = int(os.read(report_r, 64).split()[0])
    os.close(report_r)
    return console, shell, job


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?",
                        default=os.path.join(here, "..", "build", "programs", "tavlin60"))
    parser.add_argument("--seconds", type=float, default=5.0)
    options = parser.parse_args()
    if not os.access(options.program, os.X_OK):
        sys.exit("%s: not built (./scripts/test builds it)" % options.program)

    far, near = os.openpty()
    tty.setraw(far)
    console, shell, pid = start_as_job(options.program, os.ttyname(near))
    try:
        read_until(console, HELP_END)
        measure("main loop, idle", pid, options.seconds)

        os.write(console, F9)
        read_until(console, F9_PROMPT)
        measure("F9 prompt, unanswered", pid, options.seconds)
        os.write(console, b"\r")

        os.write(console, F1)
        os.write(far, CAPTURED)
        read_until(console, CAPTURED)
        os.write(console, F2)
        read_until(console, CLOSED)
        os.write(console, F3 + b"p")  # the key right behind F3 pauses at once
        read_quietly(console)
        measure("paused display", pid, options.seconds)
        os.write(console, b"r")
        read_until(console, SHOWED)

        os.kill(pid, signal.SIGTSTP)
        wait_for_state(pid, "T")
        os.kill(pid, signal.SIGCONT)
        read_quietly(console)
        wait_for_state(pid, "S")
        measure("after a stop and continue", pid, options.seconds)

        # Far more than the line holds while its far side reads nothing.
        for _ in range(20):
            os.write(console, F5)
        read_quietly(console)
        measure("send, line taking nothing", pid, options.seconds)
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(shell, 0)


if __name__ == "__main__":
    main()
