#!/usr/bin/env python3
"""tavlin60 side by side with the serial terminals a user would pick instead.

Each program gets one pseudo-terminal as its console and another as its line.
The script plays the remote side on the line's master and the user on the
console's master and measures, in one run, alternating the programs between
repetitions and taking medians:

  - receive throughput: text written into the line as fast as it takes it,
    until all of it is on the console (MB/s, child CPU seconds per MB);
    tavlin also with the capture buffer open (F1 before every 16 KiB: the
    buffer closes when full) and with echo on (F9 1; the echo is read off
    the line too);
  - latency, key typed -> byte on the line, and byte on the line -> on the
    screen (median, p99, over the samples of all repetitions together);
  - idle CPU and wake-ups (context switches) over a quiet interval: in the
    main loop, and for tavlin also in a prompt (F9 unanswered), in a paused
    F3 display, and while it waits to send on a line that takes nothing;
  - peak resident memory (VmHWM);
  - the limit: the same pseudo-terminal pairs with `cat` in the middle;
  - tavlin60 with its session's files, each in a scratch directory of its
    own: receive throughput with --log-format hex, and with --record; idle
    CPU and wake-ups with both on (main loop, prompt);
  - tavlin60 on rfc2217://127.0.0.1:PORT to a ser2net of its own (started
    with a configuration file written here, the line's pseudo-terminal as
    its device, read in blocks of up to 4096 bytes and sent on at once):
    the same figures across the network line, tavlin60's own CPU only.

Peers that are not installed are skipped with a note. Standard library only.

    python3 bench/compare.py [path/to/tavlin60]
"""

import argparse
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import (CHILD_NICE, ESC, F1, F2, F3, F5, F9, PtyPair, Timeout, cpu_ns, drain, expect, free_port,
                      listening, peak_kib, read_some, spawn, wait_until, wakeups, write_all)

MB = 1_000_000
CAPTURE_CAPACITY = 16384

# The terminal every program is told it runs in.
TERM = "xterm"


# ---------------------------------------------------------------------------
# The programs


class Subject:
    """One program between a console pair and a line pair."""

    name = "?"
    features = frozenset()

    def __init__(self):
        self.console = None
        self.line = None
        self.processes = []

    @property
    def pid(self):
        return self.processes[0].pid

    def start(self):
        self.console = PtyPair(size=(24, 80), blocking=False)
        self.line = PtyPair(size=(24, 80), blocking=False)
        self.launch()
        time.sleep(0.05)
        for p in self.processes:
            if p.poll() is not None:
                raise RuntimeError("%s exited at start with status %d: %r"
                                   % (self.name, p.returncode, drain(self.console.master)))
        self.settle()

    def launch(self):
        raise NotImplementedError

    def settle(self):
        drain(self.console.master, quiet=0.3)
        drain(self.line.master, quiet=0.05)

    def quit(self):
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.processes:
            try:
                p.wait(timeout=2)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def stop(self):
        try:
            self.quit()
        finally:
            self.processes = []
            if self.console:
                self.console.close()
            if self.line:
                self.line.close()

    def key(self, data):
        write_all(self.console.master, data)


class Tavlin(Subject):
    name = "tavlin60"
    features = frozenset({"buffer", "echo", "prompt", "paused", "txwait", "files"})

    def __init__(self, path, extra=()):
        super().__init__()
        self.path = path
        # Options before LINE: the session's files.
        self.extra = list(extra)

    def launch(self):
        self.processes = [spawn([self.path] + self.extra + [self.line.path], self.console.slave, term=TERM)]

    def settle(self):
        # The help screen's closing line.
        expect(self.console.master, b"-" * 79 + b"\r\n", timeout=5)
        super().settle()

    def quit(self):
        p = self.processes[0]
        if p.poll() is None:
            try:
                self.key(ESC)
                p.wait(timeout=2)
            except (Timeout, OSError, subprocess.TimeoutExpired):
                pass
        super().quit()

    def command(self, key, message, timeout=5.0):
        self.key(key)
        return expect(self.console.master, message, timeout)


class TavlinRfc2217(Tavlin):
    """tavlin60 -> rfc2217 on loopback -> ser2net -> the line's pty."""

    name = "rfc2217 (tavlin60)"
    features = Tavlin.features - {"files"}

    def __init__(self, path, ser2net):
        super().__init__(path)
        self.ser2net = ser2net
        self.directory = None

    def launch(self):
        import tempfile
        self.directory = tempfile.mkdtemp(prefix="tavlin-bench-")
        port = free_port()
        config = os.path.join(self.directory, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &line\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n"
                    "  options:\n"
                    # No waiting for more characters before sending on.
                    "    chardelay: false\n"
                    # ser2net reads the device 64 bytes at a time unless
                    # told otherwise, and each read becomes a TCP segment
                    # of its own: the figures would be its chunking, not
                    # tavlin60's telnet road. With 4096 it hands on what
                    # it reads in blocks, as the tty does.
                    "    dev-to-net-bufsize: 4096\n" % (port, self.line.path))
        server = subprocess.Popen([self.ser2net, "-n", "-u", "-c", config, "-P",
                                   os.path.join(self.directory, "ser2net.pid")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        started = wait_until(lambda: listening(port) or server.poll() is not None, patience=5)
        if not started or server.poll() is not None:
            server.kill()
            raise RuntimeError("ser2net did not start")
        line = "rfc2217://127.0.0.1:%d" % port
        # tavlin60 first: the figures are its own.
        self.processes = [spawn([self.path, line], self.console.slave, term=TERM), server]

    def stop(self):
        try:
            super().stop()
        finally:
            if self.directory:
                shutil.rmtree(self.directory, ignore_errors=True)


class Peer(Subject):
    def __init__(self, name, argv):
        super().__init__()
        self.name = name
        self.argv = argv

    def launch(self):
        self.processes = [spawn(self.argv(self.line.path), self.console.slave, term=TERM)]


class Limit(Subject):
    """Nothing in the middle: one `cat` from the line to the raw console, one
    from the console to the line. The first one is the one measured."""

    name = "cat (limit)"

    def launch(self):
        line_in = os.open(self.line.path, os.O_RDWR | os.O_NOCTTY)
        try:
            self.processes = [
                spawn(["cat"], line_in, self.console.slave, controlling=False, term=TERM),
                spawn(["cat"], self.console.slave, line_in, controlling=False, term=TERM),
            ]
        finally:
            os.close(line_in)


# ---------------------------------------------------------------------------
# Measurements


def text_block(size, line_ending=b"\r\n"):
    line = b"The quick brown fox jumps over the lazy dog; 0123456789 !?#*+-=/ abcdefg"
    block = bytearray()
    while len(block) < size:
        block += line + line_ending
    return bytes(block[:size])


def stream(subject, data, marker, read_line_too=False, timeout=120.0):
    """Writes data (ending in marker) into the line as fast as it takes it
    and reads the console (and the line's echo) until the marker has come on
    each. Returns (seconds, child CPU seconds, console bytes)."""
    cm, lm = subject.console.master, subject.line.master
    pid = subject.pid
    poller = select.poll()
    poller.register(cm, select.POLLIN)
    poller.register(lm, select.POLLIN | select.POLLOUT)
    view = memoryview(data)
    keep = len(marker) - 1
    tails = {cm: b"", lm: b""}
    waiting = {cm}
    if read_line_too:
        waiting.add(lm)
    shown = 0
    cpu0 = cpu_ns(pid)
    t0 = time.perf_counter()
    end = t0 + timeout
    while waiting:
        if time.perf_counter() > end:
            raise Timeout("only %d of %d bytes shown" % (shown, len(data)))
        for fd, events in poller.poll(1000):
            if fd == lm and events & select.POLLOUT and view:
                try:
                    view = view[os.write(lm, view[:1 << 16]):]
                except BlockingIOError:
                    pass
                if not view:
                    poller.modify(lm, select.POLLIN)
            if events & (select.POLLIN | select.POLLHUP | select.POLLERR):
                chunk = read_some(fd)
                if fd == cm:
                    shown += len(chunk)
                if fd in waiting and (read_line_too or fd == cm):
                    tail = tails[fd] + chunk
                    if marker in tail:
                        waiting.discard(fd)
                    tails[fd] = tail[-keep:]
    seconds = time.perf_counter() - t0
    cpu = (cpu_ns(pid) - cpu0) / 1e9
    return seconds, cpu, shown


def receive_throughput(subject, size, echo=False):
    marker = b"<end-of-run-%08x>" % random.getrandbits(32)
    data = text_block(size - len(marker)) + marker
    seconds, cpu, shown = stream(subject, data, marker, read_line_too=echo)
    if shown < len(data):
        raise RuntimeError("%s showed %d of %d bytes" % (subject.name, shown, len(data)))
    if echo:
        drain(subject.line.master, quiet=0.1)
    return {"mbps": len(data) / MB / seconds, "cpu_per_mb": cpu / (len(data) / MB)}


def capturable_chunk(marker):
    """The longest text an open buffer takes whole: a LF is stored behind
    every CR."""
    size = CAPTURE_CAPACITY - len(marker)
    while True:
        chunk = text_block(size) + marker
        if len(chunk) + chunk.count(b"\r") <= CAPTURE_CAPACITY:
            return chunk
        size -= 1


def receive_throughput_buffer_open(subject, total):
    """The buffer closes when full, so F1 opens it again before every
    chunk; only the chunks themselves are timed."""
    seconds = cpu = sent = 0.0
    while sent < total:
        marker = b"<chunk-%08x>" % random.getrandbits(32)
        chunk = capturable_chunk(marker)
        subject.command(F1, b"Buffer opened")
        drain(subject.console.master, quiet=0.02)
        s, c, _ = stream(subject, chunk, marker)
        seconds += s
        cpu += c
        sent += len(chunk)
    drain(subject.console.master, quiet=0.05)
    tail = subject.command(F2, b"Buffer closed")
    if b"Overflow" in tail:
        raise RuntimeError("the capture buffer overflowed")
    return {"mbps": sent / MB / seconds, "cpu_per_mb": cpu / (sent / MB)}


def percentile(samples, fraction):
    ordered = sorted(samples)
    index = max(0, min(len(ordered) - 1, int(round(fraction * len(ordered) + 0.5)) - 1))
    return ordered[index]


def latencies(subjects, direction, samples):
    """Seconds from one byte written on one side to its arrival on the other,
    for every subject in turn, sample by sample, so that all of them meet
    the same load on the machine; with a pause before each sample so that
    the program has gone back to sleep. The order is drawn anew for every
    sample: where a program stands in the round moves its figures by as
    much as a sixth (two programs measured in turn: the first was faster
    by that much, whichever it was), so a fixed order would favour one.
    direction: "key_line" (console master to line master) or
    "line_screen"."""
    ends = {}
    for s in subjects:
        if direction == "key_line":
            ends[s] = (s.console.master, s.line.master)
        else:
            ends[s] = (s.line.master, s.console.master)
        drain(ends[s][1], quiet=0.05)
    times = {s: [] for s in subjects}
    for i in range(samples):
        byte = b"abcdefghijklmnopqrstuvwxyz"[i % 26:i % 26 + 1]
        for s in random.sample(subjects, len(subjects)):
            from_fd, to_fd = ends[s]
            poller = select.poll()
            poller.register(to_fd, select.POLLIN)
            time.sleep(random.uniform(0.002, 0.004))
            t0 = time.perf_counter()
            os.write(from_fd, byte)
            got = b""
            while byte not in got:
                if not poller.poll(2000):
                    raise Timeout("%s: %r did not arrive" % (s.name, byte))
                got += read_some(to_fd)
            times[s].append(time.perf_counter() - t0)
            if len(got) > 1:
                drain(to_fd, quiet=0.005)
    # The median and p99 come of all repetitions' samples together (medians()).
    return {s: {"samples": t} for s, t in times.items()}


def idle(subject, seconds):
    pid = subject.pid
    cpu0, wake0 = cpu_ns(pid), wakeups(pid)
    time.sleep(seconds)
    cpu1, wake1 = cpu_ns(pid), wakeups(pid)
    return {"cpu_ms": (cpu1 - cpu0) / 1e6, "wakeups": wake1 - wake0}


def fill_buffer(t):
    marker = b"<fill-%08x>" % random.getrandbits(32)
    t.command(F1, b"Buffer opened")
    drain(t.console.master, quiet=0.02)
    stream(t, capturable_chunk(marker), marker)
    t.command(F2, b"Buffer closed")
    drain(t.console.master, quiet=0.05)


def idle_in_prompt(t, seconds, settle=0.0):
    """`settle`: how long the run may still write after the prompt (the
    session's files write what came within half a second)."""
    t.command(F9, b"<CR>=")
    drain(t.console.master, quiet=0.1)
    time.sleep(settle)
    result = idle(t, seconds)
    t.command(b"0", b"off\r\n")
    drain(t.console.master, quiet=0.05)
    return result


def idle_in_paused_display(t, seconds):
    fill_buffer(t)
    # A key waiting when the display starts pauses it after the first byte.
    t.key(F3 + b"x")
    shown = drain(t.console.master, quiet=0.2)
    if b"Buffer showed" in shown:
        raise RuntimeError("the display did not pause")
    result = idle(t, seconds)
    t.command(b"y", b"Buffer showed")
    drain(t.console.master, quiet=0.05)
    return result


def idle_waiting_to_send(t, seconds):
    """Nobody reads the line's master: F5 until a send no longer finishes,
    then the program waits for TxRDY."""
    fill_buffer(t)
    drain(t.line.master, quiet=0.05)
    blocked = False
    for _ in range(64):
        t.key(F5)
        # The console takes the shown bytes; only the line is left unread.
        shown = drain(t.console.master, quiet=1.0, limit=30)
        if b"Buffer sent" not in shown:
            blocked = True
            break
    if not blocked:
        raise RuntimeError("the line never filled up")
    result = idle(t, seconds)
    # Let it finish: read the line until the send is through.
    poller = select.poll()
    poller.register(t.console.master, select.POLLIN)
    poller.register(t.line.master, select.POLLIN)
    end = time.monotonic() + 30
    tail = b""
    taken = 0
    while b"Buffer sent" not in tail:
        if time.monotonic() > end:
            raise Timeout("the send did not finish once the line was read (%d bytes taken; screen"
                          " ends %r)" % (taken, tail[-32:]))
        for fd, _ in poller.poll(100):
            chunk = read_some(fd)
            if fd == t.console.master:
                tail = (tail + chunk)[-64:]
            else:
                taken += len(chunk)
    drain(t.line.master, quiet=0.05)
    drain(t.console.master, quiet=0.05)
    return result


def with_files(t, options, measure):
    """`measure` on a tavlin60 like `t` started with `options(directory)`,
    its files in a scratch directory that goes with it."""
    directory = tempfile.mkdtemp(prefix="tavlin-bench-files-")
    run = Tavlin(t.path, options(directory))
    try:
        run.start()
        return measure(run)
    finally:
        run.stop()
        shutil.rmtree(directory, ignore_errors=True)


def hex_log(directory):
    return ["--log", os.path.join(directory, "line.log"), "--log-format", "hex"]


def recording(directory):
    return ["--record", os.path.join(directory, "screen.cast")]


def attempt(results, subject, step):
    """Runs one step for one subject; a failure drops that figure only."""
    try:
        step()
        return True
    except (Timeout, RuntimeError, OSError) as e:
        print("  %s: %s" % (subject.name, e), file=sys.stderr)
        return False


def repetition(subjects, args):
    """Every figure for every subject, started side by side: name -> value."""
    r = {s: {} for s in subjects}
    live = []

    def record(s, prefix, values):
        for key, value in values.items():
            r[s][prefix + "." + key] = value

    def throughput(s):
        record(s, "recv", receive_throughput(s, args.size))
        if "buffer" in s.features:
            record(s, "recv_open", receive_throughput_buffer_open(s, args.size // 4))
        if "echo" in s.features:
            s.command(F9, b"<CR>=")
            s.command(b"1", b"on\r\n")
            drain(s.console.master, quiet=0.05)
            record(s, "recv_echo", receive_throughput(s, args.size, echo=True))
            s.command(F9, b"<CR>=")
            s.command(b"0", b"off\r\n")
            drain(s.console.master, quiet=0.05)
        if "files" in s.features:
            record(s, "recv_hexlog", with_files(s, hex_log, lambda t: receive_throughput(t, args.size)))
            record(s, "recv_record", with_files(s, recording, lambda t: receive_throughput(t, args.size)))

    def idle_states(s):
        if "prompt" in s.features:
            record(s, "idle_prompt", idle_in_prompt(s, args.idle))
        if "paused" in s.features:
            record(s, "idle_paused", idle_in_paused_display(s, args.idle))
        if "txwait" in s.features:
            record(s, "idle_txwait", idle_waiting_to_send(s, args.idle))
        if "files" in s.features:
            def idle_with_files(t):
                # Some text first, and time for both files to write it.
                receive_throughput(t, MB // 4)
                time.sleep(1.0)
                drain(t.console.master, quiet=0.1)
                record(s, "idle_files_main", idle(t, args.idle))
                record(s, "idle_files_prompt", idle_in_prompt(t, args.idle, settle=1.0))

            with_files(s, lambda d: hex_log(d) + recording(d) + ["--record-input"], idle_with_files)

    try:
        for s in subjects:
            if attempt(r, s, s.start):
                live.append(s)
        for s in list(live):
            print("  %s: throughput" % s.name, file=sys.stderr, flush=True)
            if not attempt(r, s, lambda: throughput(s)):
                live.remove(s)
        print("  latency, side by side", file=sys.stderr, flush=True)
        for direction in ("key_line", "line_screen"):
            try:
                for s, values in latencies(live, direction, args.samples).items():
                    record(s, direction, values)
            except (Timeout, OSError) as e:
                print("  latency: %s" % e, file=sys.stderr)
        for s in live:
            drain(s.console.master, quiet=0.1)
        # Idle in the main loop, all at once: an idle program takes nothing
        # from the others.
        before = {s: (cpu_ns(s.pid), wakeups(s.pid)) for s in live}
        time.sleep(args.idle)
        for s in live:
            cpu0, wake0 = before[s]
            record(s, "idle_main", {"cpu_ms": (cpu_ns(s.pid) - cpu0) / 1e6, "wakeups": wakeups(s.pid) - wake0})
        for s in live:
            attempt(r, s, lambda: idle_states(s))
        for s in live:
            r[s]["peak_kib"] = peak_kib(s.pid)
    finally:
        for s in subjects:
            s.stop()
    return {s.name: values for s, values in r.items()}


# ---------------------------------------------------------------------------
# The table

# (key, label, unit scale, format, better: "high" or "low")
ROWS = [
    ("recv.mbps", "receive MB/s", 1, "%.1f", "high"),
    ("recv.cpu_per_mb", "receive CPU s/MB", 1, "%.4f", "low"),
    ("recv_open.mbps", "receive, buffer open MB/s (16 KiB runs)", 1, "%.1f", "high"),
    ("recv_open.cpu_per_mb", "receive, buffer open CPU s/MB (16 KiB)", 1, "%.4f", "low"),
    ("recv_echo.mbps", "receive, echo on MB/s", 1, "%.1f", "high"),
    ("recv_echo.cpu_per_mb", "receive, echo on CPU s/MB", 1, "%.4f", "low"),
    ("recv_hexlog.mbps", "receive, --log-format hex MB/s", 1, "%.1f", "high"),
    ("recv_hexlog.cpu_per_mb", "receive, --log-format hex CPU s/MB", 1, "%.4f", "low"),
    ("recv_record.mbps", "receive, --record MB/s", 1, "%.1f", "high"),
    ("recv_record.cpu_per_mb", "receive, --record CPU s/MB", 1, "%.4f", "low"),
    ("key_line.p50", "key -> line median us", 1e6, "%.0f", "low"),
    ("key_line.p99", "key -> line p99 us", 1e6, "%.0f", "low"),
    ("line_screen.p50", "line -> screen median us", 1e6, "%.0f", "low"),
    ("line_screen.p99", "line -> screen p99 us", 1e6, "%.0f", "low"),
    ("idle_main.cpu_ms", "idle main loop CPU ms", 1, "%.2f", "low"),
    ("idle_main.wakeups", "idle main loop wake-ups", 1, "%.0f", "low"),
    ("idle_prompt.cpu_ms", "idle prompt (F9) CPU ms", 1, "%.2f", "low"),
    ("idle_prompt.wakeups", "idle prompt (F9) wake-ups", 1, "%.0f", "low"),
    ("idle_paused.cpu_ms", "idle paused F3 CPU ms", 1, "%.2f", "low"),
    ("idle_paused.wakeups", "idle paused F3 wake-ups", 1, "%.0f", "low"),
    ("idle_txwait.cpu_ms", "idle line full (F5) CPU ms", 1, "%.2f", "low"),
    ("idle_txwait.wakeups", "idle line full (F5) wake-ups", 1, "%.0f", "low"),
    ("idle_files_main.cpu_ms", "idle main loop, hex log + record CPU ms", 1, "%.2f", "low"),
    ("idle_files_main.wakeups", "idle main loop, hex log + record wake-ups", 1, "%.0f", "low"),
    ("idle_files_prompt.cpu_ms", "idle prompt, hex log + record CPU ms", 1, "%.2f", "low"),
    ("idle_files_prompt.wakeups", "idle prompt, hex log + record wake-ups", 1, "%.0f", "low"),
    ("peak_kib", "peak resident KiB (VmHWM)", 1, "%.0f", "low"),
]


def medians(runs):
    """Each figure's median over the repetitions; but a latency's median and
    p99 are taken over every repetition's samples together: the p99 of one
    repetition's samples is their tenth largest, too few for a median of
    five of them to tell programs apart that differ by a few per cent."""
    keys = set()
    for run in runs:
        keys.update(run)
    out = {}
    for key in keys:
        values = [run[key] for run in runs if run.get(key) is not None]
        if not values:
            continue
        if key.endswith(".samples"):
            pooled = [v for samples in values for v in samples]
            prefix = key[:-len(".samples")]
            out[prefix + ".p50"] = statistics.median(pooled)
            out[prefix + ".p99"] = percentile(pooled, 0.99)
        else:
            out[key] = statistics.median(values)
    return out


def ratio(a, b):
    if a is None or b is None:
        return "-"
    if b == 0:
        return "=" if a == 0 else "inf"
    return "%.2fx" % (a / b)


def print_table(names, results, args):
    tav = names[0]
    others = names[1:]
    header = ["figure"] + names + ["%s/%s" % ("tavlin", n.split()[0]) for n in others]
    lines = []
    for key, label, scale, fmt, _ in ROWS:
        values = [results[n].get(key) for n in names]
        if all(v is None for v in values):
            continue
        cells = [label] + [("-" if v is None else fmt % (v * scale)) for v in values]
        cells += [ratio(results[tav].get(key), results[n].get(key)) for n in others]
        lines.append(cells)
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]

    def show(row):
        print("  ".join(cell.ljust(widths[0]) if i == 0 else cell.rjust(widths[i])
                        for i, cell in enumerate(row)))

    print()
    print("medians of %d repetitions; %d MB received per throughput run; latency over all"
          " repetitions' samples (%d each); idle over %g s%s"
          % (args.reps, args.size // MB, args.samples, args.idle,
             "; script at nice -10" if args.raised else ""))
    show(header)
    show(["-" * w for w in widths])
    for row in lines:
        show(row)


def print_goals(names, results):
    t = results[names[0]]
    peers = [results[n] for n in names[1:] if n not in (Limit.name, TavlinRfc2217.name)]
    limit = results.get(Limit.name, {})

    def best(key, better):
        values = [p[key] for p in peers if p.get(key) is not None]
        if not values:
            return None
        return max(values) if better == "high" else min(values)

    checks = []
    cheap = best("recv.cpu_per_mb", "low")
    if cheap is not None and t.get("recv.cpu_per_mb") is not None:
        checks.append(("receive CPU/MB <= 1/2 of the better peer", t["recv.cpu_per_mb"] * 2 <= cheap,
                       "%.4f vs %.4f / 2 s/MB" % (t["recv.cpu_per_mb"], cheap)))
    if limit.get("recv.cpu_per_mb") and t.get("recv.cpu_per_mb") is not None:
        checks.append(("receive CPU/MB <= 4x the limit's", t["recv.cpu_per_mb"] <= 4 * limit["recv.cpu_per_mb"],
                       "%.4f vs 4 x %.4f s/MB" % (t["recv.cpu_per_mb"], limit["recv.cpu_per_mb"])))
    for key, label in (("key_line.p99", "key -> line"), ("line_screen.p99", "line -> screen")):
        if t.get(key) is None or limit.get(key) is None:
            continue
        checks.append(("%s p99 within 1.1x of the limit's" % label, t[key] <= 1.1 * limit[key],
                       "%.0f vs %.0f us" % (t[key] * 1e6, limit[key] * 1e6)))
    for key, label, most in (("recv_hexlog", "--log-format hex", 2.0), ("recv_record", "--record", 1.5)):
        cost, plain = t.get(key + ".cpu_per_mb"), t.get("recv.cpu_per_mb")
        if cost is None or not plain:
            continue
        checks.append(("receive CPU/MB with %s <= %gx without" % (label, most), cost <= most * plain,
                       "%.4f vs %.4f s/MB (%.2fx)" % (cost, plain, cost / plain)))
    for state, shown in (("main", "main"), ("prompt", "prompt"), ("paused", "paused"), ("txwait", "txwait"),
                         ("files_main", "main, hex log + record"), ("files_prompt", "prompt, hex log + record")):
        cpu, wake = t.get("idle_%s.cpu_ms" % state), t.get("idle_%s.wakeups" % state)
        if cpu is None:
            continue
        checks.append(("idle %s: no CPU, no wake-ups" % shown, cpu < 1.0 and wake == 0,
                       "%.2f ms CPU, %d wake-ups" % (cpu, wake)))
    network = results.get(TavlinRfc2217.name, {})
    if network.get("key_line.p99") is not None:
        checks.append(("rfc2217 key -> port p99 < 2 ms", network["key_line.p99"] < 2e-3,
                       "%.0f us" % (network["key_line.p99"] * 1e6)))
    if network.get("recv.cpu_per_mb") is not None and t.get("recv.cpu_per_mb") is not None:
        checks.append(("rfc2217 CPU/MB <= 1.5x the tty line's",
                       network["recv.cpu_per_mb"] <= 1.5 * t["recv.cpu_per_mb"],
                       "%.4f vs 1.5 x %.4f s/MB" % (network["recv.cpu_per_mb"], t["recv.cpu_per_mb"])))
    # The end of a burst is not held back (a server's Nagle against a late
    # acknowledgement held each one up to 40 ms).
    if network.get("recv_open.mbps") is not None and t.get("recv_open.mbps") is not None:
        checks.append(("rfc2217 16 KiB runs >= 1/2 the tty line's", network["recv_open.mbps"] * 2 >= t["recv_open.mbps"],
                       "%.1f vs %.1f / 2 MB/s" % (network["recv_open.mbps"], t["recv_open.mbps"])))
    # Level with picocom: the one shared C library both map is most of it.
    pico = results.get("picocom", {}).get("peak_kib")
    if pico is not None and t.get("peak_kib") is not None:
        checks.append(("peak memory within 10% of picocom's", t["peak_kib"] <= 1.1 * pico,
                       "%d vs %d KiB (%.2fx)" % (t["peak_kib"], pico, t["peak_kib"] / pico)))
    print()
    print("goals:")
    for label, ok, detail in checks:
        print("  %-4s %-42s %s" % ("ok" if ok else "MISS", label, detail))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "build", "programs", "tavlin60")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tavlin", nargs="?", default=default, help="the tavlin60 executable")
    parser.add_argument("--reps", type=int, default=3, help="repetitions (default 3)")
    parser.add_argument("--mb", type=float, default=4, help="MB of text per throughput run (default 4)")
    # A p99 is as steady as the count of samples above it: of 1,000 per
    # repetition, three repetitions put 30 there, not the 9 that made one
    # run's p99 a few scheduler hiccups.
    parser.add_argument("--samples", type=int, default=1000, help="latency samples per repetition (default 1000)")
    parser.add_argument("--idle", type=float, default=5.0, help="seconds per idle figure (default 5)")
    parser.add_argument("--only", action="append",
                        help="measure only these (tavlin60, picocom, tio, cat, rfc2217)")
    parser.add_argument("--no-priority", action="store_true",
                        help="leave the script's own priority alone (by default it runs at nice -10"
                             " where allowed, the programs at the usual priority)")
    args = parser.parse_args()
    args.size = int(args.mb * MB)
    args.raised = False
    if not args.no_priority:
        try:
            os.setpriority(os.PRIO_PROCESS, 0, CHILD_NICE - 10)
            args.raised = True
        except OSError:
            pass

    if not os.access(args.tavlin, os.X_OK):
        sys.exit("compare.py: %s: not an executable; build first or give its path" % args.tavlin)
    subjects = [lambda: Tavlin(os.path.abspath(args.tavlin))]
    names = [Tavlin.name]
    peers = [
        ("picocom", lambda line: ["picocom", "-q", "-b", "9600", line]),
        ("tio", lambda line: ["tio", "--mute", "-b", "9600", line]),
    ]
    for name, argv in peers:
        if shutil.which(name) is None:
            print("note: %s is not installed; skipped (Debian: apt-get install %s)" % (name, name))
            continue
        subjects.append(lambda name=name, argv=argv: Peer(name, argv))
        names.append(name)
    if shutil.which("cat"):
        subjects.append(Limit)
        names.append(Limit.name)
    ser2net = shutil.which("ser2net") or next(
        (p for p in ("/usr/sbin/ser2net", "/usr/bin/ser2net") if os.access(p, os.X_OK)), None)
    if ser2net is None:
        print("note: ser2net is not installed; the rfc2217 figures are skipped"
              " (Debian: apt-get install ser2net)")
    else:
        subjects.append(lambda: TavlinRfc2217(os.path.abspath(args.tavlin), ser2net))
        names.append(TavlinRfc2217.name)
    if args.only:
        keep = [i for i, n in enumerate(names) if i == 0 or n.split()[0] in args.only]
        subjects = [subjects[i] for i in keep]
        names = [names[i] for i in keep]

    runs = {n: [] for n in names}
    order = list(range(len(subjects)))
    for rep in range(args.reps):
        print("repetition %d/%d: %s" % (rep + 1, args.reps, ", ".join(names[i] for i in order)),
              file=sys.stderr, flush=True)
        for name, values in repetition([subjects[i]() for i in order], args).items():
            runs[name].append(values)
        order = order[1:] + order[:1]

    results = {n: medians(runs[n]) for n in names}
    print_table(names, results, args)
    print_goals(names, results)


if __name__ == "__main__":
    main()
