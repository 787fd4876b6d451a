"""What the bench scripts share: the keys they press, pseudo-terminals and the
programs started on them, what /proc tells of a process, ports on the loopback and waiting for a
state. Standard library only; compare.py, idle_cpu.py and soak.py import it
from their own directory, so they run from anywhere."""

import errno
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import termios
import time
import tty


class Timeout(Exception):
    """Something did not come in time: what was awaited and what came
    instead."""

    def __init__(self, message, pattern=None, seen=b""):
        super().__init__(message)
        self.pattern = pattern
        self.seen = seen


# Keys as an xterm sends them.
F1 = b"\x1bOP"
F2 = b"\x1bOQ"
F3 = b"\x1bOR"
F5 = b"\x1b[15~"
F9 = b"\x1b[20~"
ESC = b"\x1b"


# ---------------------------------------------------------------------------
# Pseudo-terminals


class PtyPair:
    """A pseudo-terminal: the master stays with us, the slave goes to a
    child (the console) or is opened by path (the line). Raw unless told
    otherwise (a console the program must set up and restore itself is left
    as the kernel opens it); `size` is (rows, columns)."""

    def __init__(self, raw=True, size=None, blocking=True):
        self.master, self.slave = os.openpty()
        if raw:
            tty.setraw(self.slave)
        if size is not None:
            rows, columns = size
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.set_blocking(self.master, blocking)
        self.path = os.ttyname(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def read_some(fd, size=1 << 16):
    """What there is; nothing when nothing is there yet or the other side has
    closed."""
    try:
        return os.read(fd, size)
    except BlockingIOError:
        return b""
    except OSError as e:
        if e.errno == errno.EIO:  # the other side has closed
            return b""
        raise


def drain(fd, quiet=0.2, limit=5.0):
    """Reads until nothing has come for `quiet` seconds (or for at most
    `limit` seconds, None for no limit); returns what came."""
    got = bytearray()
    end = None if limit is None else time.monotonic() + limit
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    while end is None or time.monotonic() < end:
        if not poller.poll(quiet * 1000):
            break
        chunk = read_some(fd)
        if not chunk:
            break
        got += chunk
    return bytes(got)


def expect(fd, pattern, timeout=5.0):
    """Reads until `pattern` has come (across reads); returns everything
    read."""
    got = bytearray()
    end = time.monotonic() + timeout
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    while pattern not in got:
        left = end - time.monotonic()
        if left <= 0:
            raise Timeout("no %r within %.1f s" % (pattern, timeout), pattern, bytes(got))
        if poller.poll(left * 1000):
            got += read_some(fd)
    return bytes(got)


def write_all(fd, data, timeout=5.0):
    end = time.monotonic() + timeout
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            if time.monotonic() > end:
                raise Timeout("the pseudo-terminal takes nothing")
            select.select([], [fd], [], 0.05)


# ---------------------------------------------------------------------------
# Programs on a console

# The niceness children get: a script may raise its own priority so that its
# wake-ups add less to the latencies it measures, never theirs.
CHILD_NICE = os.getpriority(os.PRIO_PROCESS, 0)


def spawn(argv, stdin, stdout=None, controlling=True, term=None):
    """argv in a session of its own, reading `stdin` and writing `stdout`
    (and its errors) to it, `stdin` by default; with `controlling`, `stdin`
    (a terminal) is its controlling terminal, as a console is. `term` sets
    TERM; otherwise the environment is the script's own."""

    def child_setup():
        os.setpriority(os.PRIO_PROCESS, 0, CHILD_NICE)
        if controlling:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = None if term is None else dict(os.environ, TERM=term)
    if stdout is None:
        stdout = stdin
    return subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stdout, start_new_session=True,
                            preexec_fn=child_setup, env=env, close_fds=True)


def start_as_job(argv):
    """argv as the foreground job of a shell in a console of its own, so
    that a SIGTSTP stops it as it would under bash: the console's master
    side, the shell's pid and the job's."""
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
            os.execv(argv[0], argv)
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


# ---------------------------------------------------------------------------
# What /proc tells of a process


def tasks(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def stat_fields(pid):
    """/proc/PID/stat from the field after the command name on (the name is
    in parentheses and may hold anything): [0] the state, [11] utime,
    [12] stime."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def process_state(pid):
    """R, S, T, ... as ps shows it."""
    return stat_fields(pid)[0]


def stat_cpu_ns(pid):
    """User and system time of the whole process, in clock ticks' steps."""
    fields = stat_fields(pid)
    ticks = int(fields[11]) + int(fields[12])
    return ticks * 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds (the
    scheduler's own count where there is one, finer than clock ticks)."""
    total = 0
    for tid in tasks(pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return stat_cpu_ns(pid)
    return total


def _status(path, names):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in names:
                values[key] = int(rest.split()[0])
    return values


def status_fields(pid, names):
    """Numbers from /proc/PID/status by name (kB ones in KiB)."""
    return _status("/proc/%d/status" % pid, names)


def context_switches(pid):
    """Voluntary and involuntary context switches of every thread; each
    wake-up is one voluntary switch."""
    voluntary = involuntary = 0
    for tid in tasks(pid):
        try:
            values = _status("/proc/%d/task/%s/status" % (pid, tid),
                             {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"})
        except OSError:
            continue
        voluntary += values.get("voluntary_ctxt_switches", 0)
        involuntary += values.get("nonvoluntary_ctxt_switches", 0)
    return voluntary, involuntary


def wakeups(pid):
    """Both kinds of context switch together."""
    return sum(context_switches(pid))


def peak_kib(pid):
    """Peak resident memory (VmHWM)."""
    return status_fields(pid, {"VmHWM"}).get("VmHWM")


# ---------------------------------------------------------------------------
# Ports and waiting


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return False
        except OSError:
            return True


def wait_until(condition, patience, step=0.01):
    """Polls `condition` every `step` seconds for up to `patience` seconds;
    whether it came true."""
    until = time.monotonic() + patience
    while not condition():
        if time.monotonic() >= until:
            return False
        time.sleep(step)
    return True
