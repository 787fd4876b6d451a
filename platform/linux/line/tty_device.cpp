#include "platform/linux/line/tty_device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

// How often the driver's output count is looked at while it drains: a few
// characters at the lowest rates.
constexpr int kSentLookMillis = 10;

constexpr char kInUse[] = "in use by another program";
constexpr char kNotATerminal[] = "not a terminal device";
// A master side opened as LINE (/dev/ptmx makes a new one nothing can
// reach); its slave side is what a far end uses.
constexpr char kPtyMaster[] = "the master side of a pseudo-terminal: give its slave side (/dev/pts/N)";

// Errors after which the descriptor is no use: the device has gone.
bool deviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

int fail(int fd, std::string& error, const char* reason)
{
    error = reason;
    ::close(fd);
    return -1;
}

} // namespace

bool TtyDevice::open(bool receiverEnabled, std::string& error)
{
    const int fd = openDevice(receiverEnabled, error);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    modemLinesKept_ = true;
    pseudoTerminal_ = tty_ioctl::isPseudoTerminalSlave(fd_);
    // A pseudo-terminal hands bytes on at once; a serial driver that has
    // no such flag, or refuses it, runs as it is.
    bool lowLatency = true;
    lowLatencyTaken_ = !pseudoTerminal_ && tty_ioctl::readLowLatency(fd_, lowLatency) == 0 && !lowLatency &&
                       tty_ioctl::setLowLatency(fd_, true) == 0;
    receiverOnDevice_ = receiverEnabled;
    uint32_t count = 0;
    overrunsCounted_ = tty_ioctl::readOverrunCount(fd_, count) == 0;
    overrunCount_ = count;
    return true;
}

int TtyDevice::openDevice(bool receiverEnabled, std::string& error)
{
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A device in exclusive mode refuses the open itself.
        error = errno == EBUSY ? kInUse : std::strerror(errno);
        return -1;
    }
    if (isatty(fd) == 0) {
        return fail(fd, error, kNotATerminal);
    }
    uint32_t ptyNumber = 0;
    if (tty_ioctl::readPtyNumber(fd, ptyNumber) == 0) {
        return fail(fd, error, kPtyMaster);
    }
    if (const char* reason = refused_ != nullptr ? refused_(fd) : nullptr) {
        return fail(fd, error, reason);
    }
    // The lock file is kept from the open that takes it on; an open that
    // fails after taking it removes it again. Where none could be written,
    // locks are looked for at every open.
    const bool locking = !lock_.held();
    if (locking && !lock_.take(path_.c_str())) {
        return fail(fd, error, kInUse);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        if (locking) {
            lock_.remove();
        }
        return fail(fd, error, reason == EWOULDBLOCK ? kInUse : std::strerror(reason));
    }
    int result = tty_ioctl::readTermios(fd, found_);
    if (result == 0) {
        result = tty_ioctl::setExclusive(fd, true);
    }
    if (result == 0) {
        result = tty_ioctl::writeTermios(fd, withRawMode(found_, receiverEnabled));
    }
    if (result != 0) {
        tty_ioctl::setExclusive(fd, false);
        if (locking) {
            lock_.remove();
        }
        return fail(fd, error, std::strerror(result));
    }
    return fd;
}

bool TtyDevice::reopenWhenDue(bool receiverEnabled)
{
    const uint64_t now = monotonicNanos();
    if (now < reopenAtNanos_) {
        return false;
    }
    std::string error;
    if (!open(receiverEnabled, error)) {
        reopenAtNanos_ = now + kReopenIntervalNanos;
        return false;
    }
    return true;
}

void TtyDevice::release()
{
    reopenAtNanos_ = monotonicNanos() + kReopenIntervalNanos;
    if (fd_ < 0) {
        return;
    }
    // As it was found; a device that has gone takes nothing, which is as
    // good.
    tty_ioctl::writeTermios(fd_, found_);
    if (lowLatencyTaken_) {
        tty_ioctl::setLowLatency(fd_, false);
        lowLatencyTaken_ = false;
    }
    tty_ioctl::setExclusive(fd_, false);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    if (pseudoTerminal_) {
        lock_.remove();
    }
}

void TtyDevice::close()
{
    release();
    lock_.remove();
}

void TtyDevice::giveBackFromSignal() const
{
    const int fd = fd_;
    if (fd >= 0) {
        tty_ioctl::writeTermios(fd, found_);
        if (lowLatencyTaken_) {
            tty_ioctl::setLowLatency(fd, false);
        }
        tty_ioctl::setExclusive(fd, false);
    }
    // Only once the device is as it was may another program take it.
    lock_.removeFromSignal();
}

TtyDevice::Outcome TtyDevice::setFormat(const LineFormat& format, uint8_t fields, FormatResult& outcome)
{
    outcome = FormatResult{format, format, 0};
    DeviceTermios current{};
    int result = tty_ioctl::readTermios(fd_, current);
    DeviceTermios wanted{};
    if (result == 0 && !withLineFields(current, format, fields, wanted)) {
        result = EINVAL;
    }
    if (result != 0) {
        outcome.error = result;
        return deviceGone(result) ? Outcome::Gone : Outcome::Refused;
    }
    result = tty_ioctl::writeTermios(fd_, wanted);
    outcome.error = result;
    // Any other refusal (EINVAL for a rate or size the device cannot take)
    // leaves the device as it was, and the line goes on with it; what it
    // holds is read back either way, since a device may also take a
    // setting and keep another (a pseudo-terminal forces 8 data bits
    // without parity).
    DeviceTermios kept{};
    if (!deviceGone(result)) {
        result = tty_ioctl::readTermios(fd_, kept);
    }
    if (result != 0) {
        outcome.error = result;
        return deviceGone(result) ? Outcome::Gone : Outcome::Refused;
    }
    outcome.asked = formatHeldBy(wanted);
    outcome.held = formatHeldBy(kept);
    return Outcome::Done;
}

TtyDevice::Outcome TtyDevice::waitUntilSent(uint64_t untilNanos, int stallMillis)
{
    const uint64_t stallNanos = static_cast<uint64_t>(stallMillis) * 1'000'000u;
    uint32_t last = UINT32_MAX;
    uint64_t movedAt = monotonicNanos();
    for (;;) {
        uint32_t pending = 0;
        const int result = tty_ioctl::readOutputPending(fd_, pending);
        if (result != 0) {
            return deviceGone(result) ? Outcome::Gone : Outcome::Refused;
        }
        if (pending == 0) {
            return Outcome::Done;
        }
        const uint64_t now = monotonicNanos();
        if (pending < last) {
            last = pending;
            movedAt = now;
        }
        // Held by flow control or a stuck transmitter: what is left stays.
        if (now >= untilNanos || now - movedAt >= stallNanos) {
            return Outcome::Refused;
        }
        EventLoop::waitFor(-1, 0, kSentLookMillis);
    }
}

TtyDevice::Outcome TtyDevice::setReceiver(bool enabled)
{
    if (enabled == receiverOnDevice_) {
        return Outcome::Done;
    }
    DeviceTermios current{};
    int result = tty_ioctl::readTermios(fd_, current);
    if (result == 0) {
        result = tty_ioctl::writeTermios(fd_, withReceiver(current, enabled));
    }
    if (deviceGone(result)) {
        return Outcome::Gone;
    }
    // Also after a refusal (a pty keeps its receiver on): asked once is enough.
    receiverOnDevice_ = enabled;
    return result == 0 ? Outcome::Done : Outcome::Refused;
}

TtyDevice::Outcome TtyDevice::setModemLines(const ControlLines& lines)
{
    if (!modemLinesKept_) {
        return Outcome::Refused;
    }
    const int result = tty_ioctl::changeModemLines(fd_, modemLinesFor(lines));
    if (tty_ioctl::notSupported(result)) {
        modemLinesKept_ = false;
        return Outcome::Refused;
    }
    if (deviceGone(result)) {
        return Outcome::Gone;
    }
    return result == 0 ? Outcome::Done : Outcome::Refused;
}

uint32_t TtyDevice::overrunSinceAsked()
{
    if (!overrunsCounted_) {
        return 0;
    }
    uint32_t count = 0;
    const int result = tty_ioctl::readOverrunCount(fd_, count);
    if (result != 0) {
        overrunsCounted_ = !tty_ioctl::notSupported(result);
        return 0;
    }
    const uint32_t since = count - overrunCount_; // the driver's counters wrap
    overrunCount_ = count;
    return since;
}

} // namespace tavlin
