#!/usr/bin/env python3
"""What tavlin60 costs while nothing happens.

Starts tavlin60 on a pseudo-terminal LINE with another pseudo-terminal as its
console, as the foreground job of a small shell of its own (so that a
SIGTSTP stops it as it would under bash), waits for the help screen, then
measures over a quiet interval (5 s unless told otherwise) the CPU time the
process used and its voluntary and involuntary context switches (each
wake-up is one voluntary switch), in six states:

  - idle in the main loop;
  - idle inside a prompt (F9 pressed, no answer);
  - a paused display (F3 with a key behind it);
  - idle in the main loop after a stop (SIGTSTP) and a continue (SIGCONT);
  - a send waiting for a line that takes nothing more (F5, far side silent);
  - a script at its end (standard input a closed pipe), the run waiting out
    its --quiet-end on a silent line: a pipe at its end is always readable.

Prints one line per state; idle should be zero CPU and zero wake-ups in
each. Not run by CI; standard library only.

    python3 bench/idle_cpu.py [path/to/tavlin60] [--seconds N]
"""

import argparse
import os
import signal
import subprocess
import sys
import time

from benchlib import (F1, F2, F3, F5, F9, PtyPair, Timeout, context_switches, drain, expect, process_state,
                      stat_cpu_ns, start_as_job, wait_until)

HELP_END = b"ESC  -  Exit\r\n" + b"-" * 79 + b"\r\n"
F9_PROMPT = b"F9 - Echo mode (0=off, 1=on, <CR>=0) : "
CLOSED = b"F2 - Buffer closed\n\r"
SHOWED = b"F3 - Buffer showed\n\r"
CAPTURED = b"x" * 2000
PATIENCE = 10.0  # seconds for what a step awaits: text on the screen, a stopped program


def wait_for_state(pid, wanted):
    if not wait_until(lambda: process_state(pid) == wanted, PATIENCE):
        sys.exit("tavlin60 is %s, not %s" % (process_state(pid), wanted))


def counters(pid):
    voluntary, involuntary = context_switches(pid)
    return stat_cpu_ns(pid) / 1e9, voluntary, involuntary


def measure(name, pid, seconds):
    cpu0, vol0, invol0 = counters(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    cpu1, vol1, invol1 = counters(pid)
    cpu = cpu1 - cpu0
    print("%-30s cpu %.3f s in %.1f s (%.3f%% of a core), voluntary switches %d, involuntary %d"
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

    line = PtyPair()
    far = line.master
    console, shell, pid = start_as_job([options.program, line.path])
    try:
        expect(console, HELP_END, PATIENCE)
        measure("main loop, idle", pid, options.seconds)

        os.write(console, F9)
        expect(console, F9_PROMPT, PATIENCE)
        measure("F9 prompt, unanswered", pid, options.seconds)
        os.write(console, b"\r")

        os.write(console, F1)
        os.write(far, CAPTURED)
        expect(console, CAPTURED, PATIENCE)
        os.write(console, F2)
        expect(console, CLOSED, PATIENCE)
        os.write(console, F3 + b"p")  # the key right behind F3 pauses at once
        drain(console, quiet=0.5, limit=None)
        measure("paused display", pid, options.seconds)
        os.write(console, b"r")
        expect(console, SHOWED, PATIENCE)

        os.kill(pid, signal.SIGTSTP)
        wait_for_state(pid, "T")
        os.kill(pid, signal.SIGCONT)
        drain(console, quiet=0.5, limit=None)
        wait_for_state(pid, "S")
        measure("after a stop and continue", pid, options.seconds)

        # Far more than the line holds while its far side reads nothing.
        for _ in range(20):
            os.write(console, F5)
        drain(console, quiet=0.5, limit=None)
        measure("send, line taking nothing", pid, options.seconds)

        script_line = PtyPair()
        keys, script_keys = os.pipe()
        screen, script_screen = os.pipe()
        script = subprocess.Popen([options.program, "--quiet-end", str(options.seconds + 5), script_line.path],
                                  stdin=keys, stdout=script_screen)
        for fd in (keys, script_keys, script_screen):
            os.close(fd)  # the script ends before it begins
        try:
            expect(screen, HELP_END, PATIENCE)
            measure("script at its end, waiting", script.pid, options.seconds)
        finally:
            script.terminate()
            script.wait()
    except Timeout as e:
        sys.exit("no %r on the screen; got %r" % (e.pattern, e.seen[-200:]))
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(shell, 0)


if __name__ == "__main__":
    main()
