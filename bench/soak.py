#!/usr/bin/env python3
"""A soak of the real tavlin60: tens of megabytes received on a pty line.

Starts tavlin60 with one pseudo-terminal as its console and another as its
LINE, switches echo on (F9) and then sends segments of varied bytes from the
line's far side: every byte value, the screen's escape sequences and broken
ones, SUB, CR, runs of 0xFF and NUL. Between segments, with the line quiet,
it opens and closes the capture buffer (F1, F2), shows it (F3) and sends it
back (F5); while it is open, SUBs are reported and stored as 'Z' and the
buffer overflows and closes itself. In some segments the console or the
line's far side is not read for a while, so that the program waits for the
screen or for TxRDY while text keeps arriving.

Everything is checked whole while it streams:
  - the console gets exactly the expected bytes in order: the received text
    with the automatic LF after each CR, the capture messages and command
    output, the program's intensity sequences, all after the screen's
    translation (ESC "(" ESC ")" ESC "G4" ESC "G0" to ECMA-48, faint again
    after a remote's rendition that resets the intensity);
  - the line's far side gets back exactly what it sent (the echo, with the
    same LFs and 'Z's), then what F5 sends;
  - at the end ESC leaves with status 0, the tidy end of the run written,
    and the console's modes as found.
Nothing may be lost, added or reordered. Standard library only.

    python3 bench/soak.py [path/to/tavlin60] [--megabytes N] [--seed S]

Prints the megabytes soaked and the bytes lost (0, or it fails).
"""

import argparse
import os
import random
import re
import select
import subprocess
import sys
import termios
import time

from benchlib import ESC, F1, F2, F3, F5, F9, PtyPair, spawn

SUB = 0x1A
CR = 0x0D
LF = 0x0A
CAPACITY = 16384

FAINT = b"\x1b)"  # the program's own sequences, before the screen's translation
NORMAL = b"\x1b("
OPENED = b"\n\rF1 - Buffer opened\n\r"
CLOSED = b"\n\rF2 - Buffer closed\n\r"
SHOWED = b"\n\rF3 - Buffer showed\n\r"
SENT = b"\n\rF5 - Buffer sent\n\r"
NO_CONTROL_Z = b"\n\r\aNo control-Z !\n\r"
OVERFLOW = b"\n\r\aBuffer Overflow !\n\r"
ECHO_PROMPT = b"\n\rF9 - Echo mode (0=off, 1=on, <CR>=0) : "
ON = b"on\r\n\n"

HELP = (
    b"\r\n" + b"-" * 25 + b"\x1bG4 T a v l i n \x1bG0----- V 1.0 ----- 60H " + b"-" * 19 + b"\r\n"
    b"F 1  -  Open textbuffer (store received characters)\r\n"
    b"F 2  -  Close textbuffer (Bufferlength: 16k Bytes)\r\n"
    b"F 3  -  Show textbuffer (pause with key)\r\n"
    b"F 4  -  Save textbuffer on disk\r\n"
    b"F 5  -  Send textbuffer\r\n"
    b"F 6  -  Load disk file to textbuffer\r\n"
    b"F 7  -  Set/Reset RTS\r\n"
    b"F 9  -  Echo mode (send back the received character)\r\n"
    b"F10  -  Print mode (print the character from keyboard)\r\n"
    b"F11  -  Auto Line Feed (LF) after received Return (CR)\r\n"
    b"F12  -  Baud Rate\r\n"
    b"F13  -  Character Length\r\n"
    b"F14  -  Stop Bit Length\r\n"
    b"F15  -  Parity Type\r\n"
    b"F20  -  Help (this text)\r\n"
    b"ESC  -  Exit\r\n" + b"-" * 79 + b"\r\n"
)

# What the host writes at the end of every run (no alternate screen is
# entered here), and behind it where received text set a scroll region or
# origin mode.
TIDY_END = (
    b"\x1b\\"
    b"\x1b[0m\x1b[?1;9;1000;1001;1002;1003;1004;1005;1006;1015;1016;2004l\x1b[?25h\x1b>"
    b"\x1b[4l\x1b[?7h\x1b(B\x1b)B\x1b*B\x1b+B\x0f"
)
FRAME_END = b"\x1b[?6l\x1b[r\x1b[9999H\n"
ECMA = {b"(": b"\x1b[22m", b")": b"\x1b[2m", b"4": b"\x1b[7m", b"0": b"\x1b[27m"}


class Translation:
    """The screen's translation of a stream, given in pieces: the four
    sequences to ECMA-48, everything else as it came; a trailing ESC or
    ESC "G" is held until the next piece decides it. Control sequences
    (ESC "[" ... final byte) pass as they are, read as the terminal reads
    them; while the screen is faint, one that resets the intensity (a
    rendition with no parameter, an empty one, 0 or 22, colour arguments
    not counting) is followed by faint again, and so is a reset of the
    terminal: full (ESC "c") or soft (ESC "[!p", parameters before the '!'
    ignored). Also noted: whether a scroll region or origin mode was set
    (framed), which the end of the run takes back."""

    def __init__(self):
        self.state = "ground"  # "esc", "escg", "csi"
        self.half = False
        self.framed = False
        self.parameters = bytearray()

    def put(self, data):
        out = bytearray()
        i = 0
        while i < len(data):
            if self.state == "ground":
                at = data.find(ESC, i)
                if at < 0:
                    out += data[i:]
                    break
                out += data[i:at]
                self.state = "esc"
                i = at + 1
                continue
            byte = data[i : i + 1]
            i += 1
            if self.state == "esc":
                if byte in b"()":
                    out += ECMA[byte]
                    self.half = byte == b")"
                    self.state = "ground"
                elif byte == b"G":
                    self.state = "escg"
                elif byte == ESC:
                    out += ESC
                elif byte == b"[":
                    out += ESC + byte
                    self.parameters = bytearray()
                    self.state = "csi"
                elif byte == b"c":
                    out += ESC + byte + (b"\x1b[2m" if self.half else b"")
                    self.framed = False
                    self.state = "ground"
                else:
                    out += ESC + byte
                    self.state = "ground"
            elif self.state == "escg":
                if byte in b"40":
                    out += ECMA[byte]
                    self.state = "ground"
                elif byte == ESC:
                    out += b"\x1bG"
                    self.state = "esc"
                else:
                    out += b"\x1bG" + byte
                    self.state = "ground"
            else:
                self.control(byte, out)
        return bytes(out)

    def control(self, byte, out):
        value = byte[0]
        if value == 0x1B:
            self.state = "esc"
            return
        out += byte
        if value in (0x18, 0x1A) or value >= 0x80:
            self.state = "ground"
        elif value < 0x20 or value == 0x7F:
            pass
        elif value < 0x40:
            self.parameters += byte
        else:
            self.state = "ground"
            if value == ord("m") and self.half and self.resets(bytes(self.parameters)):
                out += b"\x1b[2m"
            if value == ord("p") and self.half and re.fullmatch(rb"[0-9;:]*!", bytes(self.parameters)):
                out += b"\x1b[2m"
            if value == ord("r") and re.fullmatch(rb"[0-9;:]*", bytes(self.parameters)):
                self.framed = True
            if value == ord("h") and self.origin(bytes(self.parameters)):
                self.framed = True

    @staticmethod
    def origin(parameters):
        """Private parameters that switch origin mode (6) on with 'h'."""
        if not re.fullmatch(rb"\?[0-9;:]*", parameters):
            return False
        tops = (part.split(b":")[0] for part in parameters[1:].split(b";"))
        return any(int(top or b"0") == 6 for top in tops)

    @staticmethod
    def resets(parameters):
        if re.search(rb"[^0-9;:]", parameters):
            return False  # a private marker or an intermediate: no rendition
        parts = parameters.split(b";")
        i = 0
        while i < len(parts):
            top = parts[i].split(b":")[0]
            value = int(top) if top else 0
            if value in (38, 48, 58) and b":" not in parts[i]:
                form = parts[i + 1].split(b":")[0] if i + 1 < len(parts) else b""
                form = int(form) if form else 0
                i += 3 if form == 5 else 5 if form == 2 else 2
                continue
            if value in (0, 22):
                return True
            i += 1
        return False

    def release(self):
        held = {"esc": ESC, "escg": b"\x1bG"}.get(self.state, b"")
        self.state = "ground"
        return held


class Program:
    """What tavlin60 makes of received bytes and of the commands, as the
    screen (before translation) and the line's far side must get it."""

    def __init__(self):
        self.open = False
        self.store = bytearray()

    def receive(self, data):
        if not self.open:
            # Closed: no messages, no replacement; each CR gets its LF.
            shown = data.replace(b"\r", b"\r\n")
            return shown, shown
        screen = bytearray()
        echo = bytearray()
        for at, byte in enumerate(data):
            if not self.open:
                rest = self.receive(data[at:])
                return bytes(screen) + rest[0], bytes(echo) + rest[1]
            self._deliver(byte, screen, echo)
            if byte == CR:
                self._deliver(LF, screen, echo)
        return bytes(screen), bytes(echo)

    def _deliver(self, byte, screen, echo):
        if self.open:
            if byte == SUB:
                screen += NO_CONTROL_Z
                byte = ord("Z")
            if len(self.store) == CAPACITY:
                screen += OVERFLOW + CLOSED
                self.open = False
            else:
                self.store.append(byte)
        screen.append(byte)
        echo.append(byte)

    # Each command runs at full intensity, from the half of received text.
    def open_buffer(self):
        self.open = True
        self.store = bytearray()
        return NORMAL + OPENED + FAINT, b""

    def close_buffer(self):
        self.open = False
        return NORMAL + CLOSED + FAINT, b""

    def show_buffer(self):
        if self.open or not self.store:
            return NORMAL + SHOWED + FAINT, b""
        return NORMAL + FAINT + bytes(self.store) + NORMAL + SHOWED + FAINT, b""

    def send_buffer(self):
        return NORMAL + bytes(self.store) + SENT + FAINT, bytes(self.store)


def varied(rng, size):
    """Bytes of every kind a line may bring."""
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(8)
        if kind == 0:
            out += rng.randbytes(rng.randrange(1, 200))
        elif kind == 1:
            line = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,") for _ in range(rng.randrange(80)))
            out += line + b"\r"
        elif kind == 2:
            out += rng.choice([b"\x1b(", b"\x1b)", b"\x1bG4", b"\x1bG0", b"\x1bG", b"\x1bGx", b"\x1b\x1b(", b"\x1b", b"\x1bq",
                               b"\x1b[0m", b"\x1b[m", b"\x1b[0;1;34m", b"\x1b[38;5;0m", b"\x1b[22",
                               b"\x1bc", b"\x1b[!p", b"\x1b[2!p", b"\x1b[?!p"])
        elif kind == 3:
            out.append(SUB)
        elif kind == 4:
            out += bytes([0xFF]) * rng.randrange(1, 40)
        elif kind == 5:
            out += bytes([0]) * rng.randrange(1, 10)
        elif kind == 6:
            out += bytes(range(256))
        else:
            out += b"\r\r\n\r"
    return bytes(out[:size])


class Soak:
    def __init__(self, program, seed):
        self.rng = random.Random(seed)
        self.model = Program()
        self.translation = Translation()
        console = PtyPair(raw=False, blocking=False)  # the program sets it up itself
        line = PtyPair(blocking=False)
        self.modes_before = termios.tcgetattr(console.slave)
        self.process = spawn([program, line.path], console.slave)
        # Both slaves stay open here too, so that neither side hangs up
        # before the program has opened it.
        self.console_slave = console.slave
        self.line_slave = line.slave
        self.console = console.master
        self.line = line.master
        # What each side must still get, and what it got so far.
        self.want = {self.console: bytearray(), self.line: bytearray()}
        self.got = {self.console: 0, self.line: 0}
        self.sent = 0
        self.pauses = 0

    def expect(self, screen, echo):
        self.want[self.console] += self.translation.put(screen)
        self.want[self.line] += echo

    def take(self, fd, data):
        want = self.want[fd]
        if data != want[: len(data)]:
            side = "console" if fd == self.console else "line"
            at = 0
            while at < len(data) and at < len(want) and data[at] == want[at]:
                at += 1
            sys.exit(
                "FAIL: the %s differs after %d good bytes: got %r, expected %r"
                % (side, self.got[fd] + at, bytes(data[at : at + 60]), bytes(want[at : at + 60]))
            )
        del want[: len(data)]
        self.got[fd] += len(data)

    def pump(self, outgoing=b"", patience=30.0, pauses=False):
        """Writes `outgoing` to the line while reading both sides, until
        everything expected has come; fails on a stall. With `pauses`, now
        and then one side is not read for a while, so that the program
        waits for the line or the console with text still arriving."""
        offset = 0
        last_progress = time.monotonic()
        paused_until = {self.console: 0.0, self.line: 0.0}
        while offset < len(outgoing) or self.want[self.console] or self.want[self.line]:
            now = time.monotonic()
            if pauses and self.rng.randrange(40) == 0:
                side = self.rng.choice([self.console, self.line])
                paused_until[side] = now + self.rng.uniform(0.02, 0.3)
                self.pauses += 1
            readers = [fd for fd in (self.console, self.line) if paused_until[fd] <= now]
            if len(readers) < 2:
                last_progress = now
            writers = [self.line] if offset < len(outgoing) else []
            readable, writable, _ = select.select(readers, writers, [], 0.05 if len(readers) < 2 else 1.0)
            progress = False
            for fd in readable:
                try:
                    data = os.read(fd, 1 << 16)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    sys.exit("FAIL: the %s closed" % ("console" if fd == self.console else "line"))
                self.take(fd, data)
                progress = True
            if writable:
                try:
                    put = os.write(self.line, outgoing[offset : offset + 4096])
                    offset += put
                    self.sent += put
                    progress = True
                except BlockingIOError:
                    pass
            if progress:
                last_progress = time.monotonic()
            elif time.monotonic() - last_progress > patience:
                sys.exit(
                    "FAIL: stalled with %d bytes still to come on the console, %d on the line"
                    % (len(self.want[self.console]), len(self.want[self.line]))
                )

    def press(self, keys, result):
        self.expect(*result)
        os.write(self.console, keys)
        self.pump()

    def run(self, megabytes):
        self.want[self.console] += self.translation.put(HELP)
        self.pump()
        self.expect(ECHO_PROMPT + ON + FAINT, b"")
        os.write(self.console, F9 + b"1")
        self.pump()

        total = int(megabytes * 1_000_000)
        commands = 0
        while self.sent < total:
            size = min(total - self.sent, self.rng.choice([1000, 20000, 300000, 1_000_000]))
            data = varied(self.rng, size)
            self.expect(*self.model.receive(data))
            self.pump(data, pauses=self.rng.randrange(3) == 0)
            # The line is quiet: a command lands where the model says.
            choice = self.rng.randrange(6)
            if choice in (0, 1):
                self.press(F1, self.model.open_buffer())
            elif choice == 2:
                self.press(F2, self.model.close_buffer())
            elif choice == 3:
                self.press(F3, self.model.show_buffer())
            elif choice == 4:
                self.press(F5, self.model.send_buffer())
            commands += choice < 5

        os.write(self.console, ESC)
        # Full intensity again; the screen writes whatever it still holds.
        self.want[self.console] += self.translation.put(NORMAL) + self.translation.release() + TIDY_END + (
            FRAME_END if self.translation.framed else b"")
        self.pump()
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            sys.exit("FAIL: ESC did not end the program")
        if status != 0:
            sys.exit("FAIL: exit status %r" % status)
        if termios.tcgetattr(self.console_slave) != self.modes_before:
            sys.exit("FAIL: the console's modes were not restored")
        return commands


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build", "programs", "tavlin60"))
    parser.add_argument("--megabytes", type=float, default=20.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit("no program at %s" % args.program)
    soak = Soak(args.program, args.seed)
    started = time.monotonic()
    commands = soak.run(args.megabytes)
    seconds = time.monotonic() - started
    print(
        "soak: %.1f MB received and echoed, %.1f MB on the console, %d commands, %d pauses of a reader, "
        "%.1f s; bytes lost: 0" % (soak.sent / 1e6, soak.got[soak.console] / 1e6, commands, soak.pauses, seconds)
    )


if __name__ == "__main__":
    main()
