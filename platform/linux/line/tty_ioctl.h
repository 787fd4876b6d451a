// The ioctls the tty device needs, one function each, so that the kernel's
// termios headers stay in one file. Each returns 0 or the errno value.
#pragma once

#include <errno.h>
#include <stdint.h>

#include "platform/linux/line/tty_settings.h"

namespace tavlin::tty_ioctl {

// TCGETS2 / TCSETS2: the whole record, arbitrary rates included. The set
// takes effect at once, without waiting for output to drain.
int readTermios(int fd, DeviceTermios& termios);
int writeTermios(int fd, const DeviceTermios& termios);

// TIOCMBIS / TIOCMBIC. ENOTTY or EINVAL: the device has no modem lines.
int changeModemLines(int fd, const ModemLineChange& change);

// TIOCOUTQ: bytes written and not yet sent by the driver (a
// pseudo-terminal hands them on at once and reports none).
int readOutputPending(int fd, uint32_t& count);

// TIOCGICOUNT: hardware overruns plus overruns of the driver's buffer, a
// count that only grows (and wraps). ENOTTY or EINVAL: not kept.
int readOverrunCount(int fd, uint32_t& count);

// TIOCGDEV: the number of the terminal the descriptor leads to, also
// through /dev/tty or /dev/console, which have numbers of their own.
int readTerminalNumber(int fd, uint32_t& number);

// TIOCGPTN: the number of the pseudo-terminal whose master side the
// descriptor is. ENOTTY on every other terminal, its slave side included.
int readPtyNumber(int fd, uint32_t& number);

// True for the slave side of a pseudo-terminal (Unix 98 or the old BSD
// kind), by the number TIOCGDEV gives: it carries bytes without framing.
bool isPseudoTerminalSlave(int fd);

// TIOCGSERIAL / TIOCSSERIAL: the driver's low-latency flag
// (ASYNC_LOW_LATENCY): received bytes handed over as they come, not on the
// driver's own timer (a USB adapter's, 16 ms by default on FTDI's). ENOTTY
// or EINVAL: the driver has no such setting (a pseudo-terminal).
int readLowLatency(int fd, bool& on);
int setLowLatency(int fd, bool on);

// TIOCEXCL / TIOCNXCL: further opens are refused (except to root).
int setExclusive(int fd, bool exclusive);
// TIOCGEXCL.
int readExclusive(int fd, bool& exclusive);

// True for the errno values that say "this device has no such thing".
inline bool notSupported(int error)
{
    return error == ENOTTY || error == EINVAL;
}

} // namespace tavlin::tty_ioctl
