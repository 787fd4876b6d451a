// Kernel headers only: <termios.h> would clash with <asm/termbits.h>.
#include "platform/linux/line/tty_ioctl.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <type_traits>

namespace tavlin::tty_ioctl {

namespace {

// Device majors of pseudo-terminal slaves: the Unix 98 ones, and the BSD
// kind's.
constexpr unsigned kUnix98SlaveMajorFirst = 136;
constexpr unsigned kUnix98SlaveMajorCount = 8;
constexpr unsigned kBsdSlaveMajor = 3;

// Takes the ioctl call itself as its argument, so errno is read before another call can overwrite
// it.
int result(int returned)
{
    return returned == 0 ? 0 : errno;
}

// Ours and the kernel's record, field by field: `copy(kernel's, ours)` for
// each, in the one direction or the other.
template <typename Kernel, typename Ours, typename Copy>
void eachField(Kernel& kernel, Ours& ours, Copy copy)
{
    // One list serves both directions. A field left out here would reach the device as zero, since
    // writeTermios starts from a zeroed record.
    copy(kernel.c_iflag, ours.inputFlags);
    copy(kernel.c_oflag, ours.outputFlags);
    copy(kernel.c_cflag, ours.controlFlags);
    copy(kernel.c_lflag, ours.localFlags);
    copy(kernel.c_line, ours.lineDiscipline);
    copy(kernel.c_cc, ours.controlChars);
    copy(kernel.c_ispeed, ours.inputSpeed);
    copy(kernel.c_ospeed, ours.outputSpeed);
}

// `to` as `from`: a number, or the control characters.
template <typename To, typename From>
void copyField(To& to, const From& from)
{
    // The control characters are an array, which cannot be assigned; a size differing from the
    // kernel's stops the build rather than overrunning the copy.
    if constexpr (std::is_array_v<To>) {
        static_assert(sizeof to == sizeof from);
        std::memcpy(to, from, sizeof to);
    } else {
        to = from;
    }
}

// An ioctl that reads one unsigned number.
int readNumber(int fd, unsigned long request, uint32_t& number)
{
    unsigned int value = 0;
    if (ioctl(fd, request, &value) != 0) {
        return errno;
    }
    number = value;
    return 0;
}

} // namespace

int readTermios(int fd, DeviceTermios& termios)
{
    struct termios2 kernel {};
    if (ioctl(fd, TCGETS2, &kernel) != 0) {
        return errno;
    }
    eachField(kernel, termios, [](const auto& theirs, auto& ours) { copyField(ours, theirs); });
    return 0;
}

int writeTermios(int fd, const DeviceTermios& termios)
{
    struct termios2 kernel {};
    eachField(kernel, termios, [](auto& theirs, const auto& ours) { copyField(theirs, ours); });
    // TCSETS2 acts at once, without waiting for output still queued in the driver, so a caller
    // that needs the old format for those bytes waits first.
    return result(ioctl(fd, TCSETS2, &kernel));
}

int changeModemLines(int fd, const ModemLineChange& change)
{
    // A zero mask skips its ioctl, so an empty change returns 0 without asking the device. When
    // the drop fails, lines already raised stay raised.
    if (change.raise != 0 && ioctl(fd, TIOCMBIS, &change.raise) != 0) {
        return errno;
    }
    if (change.drop != 0 && ioctl(fd, TIOCMBIC, &change.drop) != 0) {
        return errno;
    }
    return 0;
}

int readOutputPending(int fd, uint32_t& count)
{
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0) {
        return errno;
    }
    // A negative count becomes 0; cast as it is, it would look like a huge backlog to
    // TtyDevice::waitUntilSent.
    count = pending > 0 ? static_cast<uint32_t>(pending) : 0;
    return 0;
}

int readOverrunCount(int fd, uint32_t& count)
{
    struct serial_icounter_struct counters {};
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0) {
        return errno;
    }
    // Unsigned, so the sum wraps as the difference in overrunSinceAsked expects: from 4294967295
    // to 1 counts as 2.
    count = static_cast<uint32_t>(counters.overrun) + static_cast<uint32_t>(counters.buf_overrun);
    return 0;
}

int readTerminalNumber(int fd, uint32_t& number)
{
    return readNumber(fd, TIOCGDEV, number);
}

int readPtyNumber(int fd, uint32_t& number)
{
    return readNumber(fd, TIOCGPTN, number);
}

bool isPseudoTerminalSlave(int fd)
{
    uint32_t device = 0;
    uint32_t pty = 0;
    if (readTerminalNumber(fd, device) != 0 || readPtyNumber(fd, pty) == 0) {
        return false; // a master leads to its slave's number too
    }
    const unsigned kind = major(device);
    // Majors 136 to 143 pass, and 3; 144 does not.
    return (kind >= kUnix98SlaveMajorFirst && kind < kUnix98SlaveMajorFirst + kUnix98SlaveMajorCount) ||
           kind == kBsdSlaveMajor;
}

int readLowLatency(int fd, bool& on)
{
    struct serial_struct serial {};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        return errno;
    }
    on = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    return 0;
}

int setLowLatency(int fd, bool on)
{
    // The driver takes the whole record back; only the flag changes.
    struct serial_struct serial {};
    // A failed read returns here, before the zeroed record could be written over the driver's
    // settings.
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        return errno;
    }
    if (on) {
        serial.flags |= ASYNC_LOW_LATENCY;
    } else {
        serial.flags &= ~ASYNC_LOW_LATENCY;
    }
    return result(ioctl(fd, TIOCSSERIAL, &serial));
}

int setExclusive(int fd, bool exclusive)
{
    // Exclusive mode makes later opens fail with EBUSY, which TtyDevice::openDevice reports as in
    // use. Descriptors already open keep working, and a process with CAP_SYS_ADMIN can still open
    // the device.
    return result(ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL));
}

int readExclusive(int fd, bool& exclusive)
{
    int value = 0;
    // On failure `exclusive` keeps the caller's value, so the result has to be checked first.
    if (ioctl(fd, TIOCGEXCL, &value) != 0) {
        return errno;
    }
    exclusive = value != 0;
    return 0;
}

} // namespace tavlin::tty_ioctl
