// Put under a real program with LD_PRELOAD: the terminal device at
// $TAVLIN_SHIM_LINE acts as a UART with modem lines and an output queue.
// After each write to it the driver holds kPendingAfterWrite bytes, one
// fewer at each TIOCOUTQ (none fewer with $TAVLIN_SHIM_STUCK set, as with a
// transmitter held by flow control; with $TAVLIN_SHIM_GONE set TIOCOUTQ
// fails with EIO while bytes wait, as for a device unplugged before it sent
// them, logged "TIOCOUTQ gone"); TIOCMBIS and TIOCMBIC succeed; TIOCGDEV
// gives the number of a serial port (/dev/ttyS0's), so that the device is
// taken for one that frames its characters; TIOCGSERIAL and TIOCSSERIAL
// keep the serial flags as a UART's driver does (none set at first).
// Writes, TIOCOUTQ, the modem-line calls, the termios writes and
// TIOCSSERIAL on that device are logged in order to $TAVLIN_SHIM_LOG, one
// a line: "write 3", "TIOCOUTQ 2", "TIOCMBIC 6", "TCSETS2 300" (the output
// rate; with $TAVLIN_SHIM_FORMATS set, the character format too, as in
// "TCSETS2 300 7E1"), "TIOCSSERIAL 8192" (the flags). With
// $TAVLIN_SHIM_RATE_LIMIT set, a termios write of a higher output rate is
// refused with EINVAL, as a UART refuses a rate beyond its clock, and logged
// with " refused".
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kPendingAfterWrite = 3;
// Major 4, minor 64, as the kernel encodes it.
constexpr unsigned int kSerialPortNumber = (4u << 8) | 64u;
int gPending = 0;
int gSerialFlags = 0;

using Write = ssize_t (*)(int, const void*, size_t);
using Ioctl = int (*)(int, unsigned long, void*);

Write realWrite()
{
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    return real;
}

bool isLine(int fd)
{
    const char* line = getenv("TAVLIN_SHIM_LINE");
    if (line == nullptr) {
        return false;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[256];
    const ssize_t size = readlink(link, target, sizeof target - 1);
    if (size <= 0) {
        return false;
    }
    target[size] = '\0';
    return strcmp(target, line) == 0;
}

// `what`, then `value` where it is not negative, then `more`.
void logCall(const char* what, long value, const char* more = "")
{
    const char* path = getenv("TAVLIN_SHIM_LOG");
    if (path == nullptr || realWrite() == nullptr) {
        return;
    }
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char entry[64];
        const int size = value >= 0 ? snprintf(entry, sizeof entry, "%s %ld%s\n", what, value, more)
                                    : snprintf(entry, sizeof entry, "%s%s\n", what, more);
        (void)realWrite()(fd, entry, static_cast<size_t>(size));
        close(fd);
    }
    errno = saved;
}

} // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size)
{
    if (realWrite() == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const ssize_t written = realWrite()(fd, bytes, size);
    if (written > 0 && isLine(fd)) {
        logCall("write", static_cast<long>(written));
        gPending = kPendingAfterWrite;
    }
    return written;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (!isLine(fd)) {
        return real(fd, request, argument);
    }
    switch (request) {
    case TIOCOUTQ:
        if (gPending > 0 && getenv("TAVLIN_SHIM_GONE") != nullptr) {
            logCall("TIOCOUTQ gone", -1);
            errno = EIO;
            return -1;
        }
        logCall("TIOCOUTQ", gPending);
        *static_cast<int*>(argument) = gPending;
        if (gPending > 0 && getenv("TAVLIN_SHIM_STUCK") == nullptr) {
            --gPending;
        }
        return 0;
    case TIOCGDEV:
        *static_cast<unsigned int*>(argument) = kSerialPortNumber;
        return 0;
    case TIOCMBIS:
    case TIOCMBIC:
        logCall(request == TIOCMBIS ? "TIOCMBIS" : "TIOCMBIC", *static_cast<const int*>(argument));
        return 0;
    case TIOCGSERIAL: {
        serial_struct serial{};
        serial.type = PORT_16550A;
        serial.flags = gSerialFlags;
        *static_cast<serial_struct*>(argument) = serial;
        return 0;
    }
    case TIOCSSERIAL:
        gSerialFlags = static_cast<const serial_struct*>(argument)->flags;
        logCall("TIOCSSERIAL", gSerialFlags);
        return 0;
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2: {
        const termios2& settings = *static_cast<const termios2*>(argument);
        const char* limit = getenv("TAVLIN_SHIM_RATE_LIMIT");
        const bool refused = limit != nullptr && settings.c_ospeed > strtoul(limit, nullptr, 10);
        char more[16] = "";
        if (getenv("TAVLIN_SHIM_FORMATS") != nullptr) {
            const tcflag_t flags = settings.c_cflag;
            const char parity = (flags & PARENB) == 0 ? 'N' : (flags & PARODD) != 0 ? 'O' : 'E';
            snprintf(more, sizeof more, " %d%c%d", 5 + static_cast<int>((flags & CSIZE) / CS6), parity,
                     (flags & CSTOPB) != 0 ? 2 : 1);
        }
        if (refused) {
            strcat(more, " refused");
        }
        logCall(request == TCSETS2    ? "TCSETS2"
                : request == TCSETSW2 ? "TCSETSW2"
                                      : "TCSETSF2",
                static_cast<long>(settings.c_ospeed), more);
        if (refused) {
            errno = EINVAL;
            return -1;
        }
        break;
    }
    default:
        break;
    }
    return real(fd, request, argument);
}
