#!/usr/bin/env python3
"""What tavlin60 costs while nothing happens.

Starts tavlin60 on the loopback plug with a pseudo-terminal as its console,
waits for the help screen, then measures over a quiet interval (5 s unless
told otherwise) the CPU time the process used and its voluntary and
involuntary context switches (each wake-up is one voluntary switch):

  - idle in the main loop;
  - idle inside a prompt (F9 pressed, no answer).

Prints one line per case. Not run by CI; standard library only.

    python3 bench/idle_cpu.py [path/to/tavlin60] [--seconds N]
"""

import argparse
import os
import pty
import select
import signal
import sys
import time

HELP_END = b"ESC  -  Exit\r\n" + b"-" * 79 + b"\r\n"
F9 = b"\x1b[20~"
F9_PROMPT = b"F9 - Echo mode (0=off, 1=on, <CR>=0) : "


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
    print("%-22s cpu %.3f s in %.1f s (%.3f%% of a core), voluntary switches %d, involuntary %d"
          % (name, cpu, elapsed, 100.0 * cpu / elapsed, vol1 - vol0, invol1 - invol0))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?",
                        default=os.path.join(here, "..", "build", "programs", "tavlin60"))
    parser.add_argument("--seconds", type=float, default=5.0)
    options = parser.parse_args()
    if not os.access(options.program, os.X_OK):
        sys.exit("%s: not built (./scripts/test builds it)" % options.program)

    pid, console = pty.fork()
    if pid == 0:
        os.execv(options.program, [options.program])
    try:
        read_until(console, HELP_END)
        measure("main loop, idle", pid, options.seconds)
        os.write(console, F9)
        read_until(console, F9_PROMPT)
        measure("F9 prompt, unanswered", pid, options.seconds)
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
