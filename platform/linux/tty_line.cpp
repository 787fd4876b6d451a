#include "platform/linux/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/tty_ioctl.h"
#include "platform/linux/tty_settings.h"

namespace tavlin {

namespace {

constexpr char kInUse[] = "in use by another program";
constexpr char kNotATerminal[] = "not a terminal device";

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

TtyLine::TtyLine(std::string path, Refusal refused) : path_(std::move(path)), refused_(refused) {}

TtyLine::~TtyLine()
{
    close();
}

std::unique_ptr<TtyLine> TtyLine::open(const char* path, std::string& error, Refusal refused)
{
    DeviceTermios found{};
    const int fd = openDevice(path, true, refused, error, found);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<TtyLine> line(new TtyLine(path, refused));
    line->adopt(fd, true, found);
    return line;
}

int TtyLine::openDevice(const char* path, bool receiverEnabled, Refusal refused, std::string& error,
                        DeviceTermios& found)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A device in exclusive mode refuses the open itself.
        error = errno == EBUSY ? kInUse : std::strerror(errno);
        return -1;
    }
    if (isatty(fd) == 0) {
        return fail(fd, error, kNotATerminal);
    }
    if (const char* reason = refused != nullptr ? refused(fd) : nullptr) {
        return fail(fd, error, reason);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(fd, error, errno == EWOULDBLOCK ? kInUse : std::strerror(errno));
    }
    int result = tty_ioctl::readTermios(fd, found);
    if (result == 0) {
        result = tty_ioctl::setExclusive(fd, true);
    }
    if (result == 0) {
        result = tty_ioctl::writeTermios(fd, withRawMode(found, receiverEnabled));
    }
    if (result != 0) {
        tty_ioctl::setExclusive(fd, false);
        return fail(fd, error, std::strerror(result));
    }
    return fd;
}

void TtyLine::adopt(int fd, bool receiverEnabled, const DeviceTermios& found)
{
    fd_ = fd;
    found_ = found;
    modemLinesKept_ = true;
    receiverOnDevice_ = receiverEnabled;
    received_.forgetMark();
    overrunPending_ = false;
    // Whatever the device held before it was opened is read first.
    inputWaiting_ = true;
    uint32_t count = 0;
    const int result = tty_ioctl::readOverrunCount(fd_, count);
    overrunsCounted_ = result == 0;
    overrunCount_ = count;
}

void TtyLine::applyFormat(const LineFormat& format)
{
    format_ = format;
    formatSet_ = true;
    if (connected()) {
        applyFormatToDevice();
    }
}

void TtyLine::applyFormatToDevice()
{
    DeviceTermios current{};
    int result = tty_ioctl::readTermios(fd_, current);
    DeviceTermios wanted{};
    if (result != 0 || !withLineFormat(current, format_, wanted)) {
        if (deviceGone(result)) {
            lose();
        }
        return;
    }
    result = tty_ioctl::writeTermios(fd_, wanted);
    // Any other refusal (EINVAL for a rate or size the device cannot take)
    // leaves the device as it was, and the line goes on with it; what it
    // holds is read back either way, since a device may also take a
    // setting and keep another (a pseudo-terminal forces 8 data bits
    // without parity).
    DeviceTermios held{};
    if (!deviceGone(result)) {
        result = tty_ioctl::readTermios(fd_, held);
    }
    if (deviceGone(result)) {
        lose();
        return;
    }
    if (result != 0) {
        return;
    }
    const uint8_t kept = formatWatch_.look(formatHeldBy(wanted), formatHeldBy(held));
    if (kept != 0 && report_ != nullptr) {
        report_->formatKept(formatHeldBy(held), kept);
    }
}

bool TtyLine::applyControl(const ControlLines& lines)
{
    control_ = lines;
    controlSet_ = true;
    if (!connected()) {
        return false;
    }
    // What the transmitter took before goes out before the lines change.
    if (!sent_.empty()) {
        writeOutput();
    }
    if (connected() && lines.receiverEnabled != receiverOnDevice_) {
        applyReceiverToDevice();
    }
    if (connected()) {
        applyModemLinesToDevice();
    }
    return connected() && modemLinesKept_;
}

void TtyLine::applyReceiverToDevice()
{
    DeviceTermios current{};
    int result = tty_ioctl::readTermios(fd_, current);
    if (result == 0) {
        result = tty_ioctl::writeTermios(fd_, withReceiver(current, control_.receiverEnabled));
    }
    if (deviceGone(result)) {
        lose();
        return;
    }
    // Also after a refusal (a pty keeps its receiver on): asked once is enough.
    receiverOnDevice_ = control_.receiverEnabled;
}

void TtyLine::applyModemLinesToDevice()
{
    if (!modemLinesKept_) {
        return;
    }
    const int result = tty_ioctl::changeModemLines(fd_, modemLinesFor(control_));
    if (tty_ioctl::notSupported(result)) {
        modemLinesKept_ = false;
    } else if (deviceGone(result)) {
        lose();
    }
}

bool TtyLine::readyToSend()
{
    // With no device, or with the transmitter off, a byte goes nowhere at
    // once.
    return !connected() || !control_.transmitterEnabled || !sent_.full();
}

void TtyLine::send(uint8_t byte)
{
    if (!connected() || !control_.transmitterEnabled) {
        return;
    }
    if (sent_.full()) {
        writeOutput();
        // Only reached by sending while readyToSend is false; a device lost
        // on the way takes nothing either.
        if (!connected() || sent_.full()) {
            return;
        }
    }
    sent_.push(byte);
    if (sent_.full()) {
        writeOutput();
    }
}

void TtyLine::writeOutput()
{
    if (sent_.writeTo(fd_, false) == TransmitQueue::Written::Failed) {
        lose();
    }
}

void TtyLine::settle()
{
    received_.drop(takenUnsettled());
    offerReady(nullptr, 0);
    offered_ = 0;
}

void TtyLine::offerFront()
{
    const RxChar* from = nullptr;
    offered_ = received_.front(from);
    offerReady(from, offered_);
}

bool TtyLine::receive(RxChar& received, bool holdingFull)
{
    if (holdingFull) {
        return false;
    }
    settle();
    if (received_.empty()) {
        // The only read outside handle(): the ring ran dry while the device
        // was known to hold more.
        if (!inputWaiting_ || !connected() || !control_.receiverEnabled) {
            return false;
        }
        readInput();
    }
    if (!received_.take(received)) {
        return false;
    }
    // The rest up to the ring's end goes to the controller without a call.
    offerFront();
    return true;
}

void TtyLine::readInput()
{
    settle();
    const size_t room = received_.room();
    if (room == 0) {
        inputWaiting_ = true; // left in the kernel until the ring drains
        return;
    }
    received_.restartIfEmpty();
    const size_t wanted = room < kReadBlock ? room : kReadBlock;
    const ssize_t got = ::read(fd_, readBuffer_, wanted);
    if (got > 0) {
        noteOverruns();
        const uint8_t left =
            received_.appendMarked(readBuffer_, static_cast<size_t>(got), overrunPending_ ? kRxOverrun : 0);
        overrunPending_ = left != 0;
        inputWaiting_ = static_cast<size_t>(got) == wanted;
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        inputWaiting_ = false;
        return;
    }
    if (got < 0 && errno == EINTR) {
        return;
    }
    // End of file: a tty gives it only once it has been hung up.
    lose();
}

void TtyLine::noteOverruns()
{
    if (!overrunsCounted_) {
        return;
    }
    uint32_t count = 0;
    const int result = tty_ioctl::readOverrunCount(fd_, count);
    if (result != 0) {
        overrunsCounted_ = !tty_ioctl::notSupported(result);
        return;
    }
    // Lost bytes lie before those just read: the first of them carries it.
    if (count != overrunCount_) {
        overrunPending_ = true;
        overrunCount_ = count;
    }
}

short TtyLine::pollEvents(bool receiving) const
{
    if (!connected()) {
        return 0;
    }
    short events = 0;
    if (receiving && control_.receiverEnabled && charactersHeld() < ReceiveQueue::kCapacity) {
        events |= POLLIN;
    }
    if (!sent_.empty()) {
        events |= POLLOUT;
    }
    return events;
}

void TtyLine::handle(short revents)
{
    if (closed_) {
        return;
    }
    if (!connected()) {
        retryOpen();
        return;
    }
    if ((revents & POLLNVAL) != 0) {
        lose();
        return;
    }
    const bool hungUp = (revents & (POLLHUP | POLLERR)) != 0;
    if ((revents & POLLIN) != 0 || hungUp) {
        inputWaiting_ = true;
        if (control_.receiverEnabled) {
            readInput();
        }
    }
    if (!connected()) {
        return;
    }
    // A hang-up is reported for as long as the descriptor is open: close it
    // rather than be woken by it again and again.
    if (hungUp) {
        lose();
        return;
    }
    if ((revents & POLLOUT) != 0 && !sent_.empty()) {
        writeOutput();
    }
}

void TtyLine::flushOutput()
{
    if (connected() && !sent_.empty()) {
        writeOutput();
    }
}

bool TtyLine::nextEvent(uint64_t& atNanos)
{
    if (closed_ || connected()) {
        return false;
    }
    atNanos = retryAtNanos_;
    return true;
}

void TtyLine::lose()
{
    const bool wasConnected = connected();
    release();
    // As with the cable pulled: what was waiting to go is gone. What was
    // received before stays to be read.
    sent_.clear();
    received_.forgetMark();
    overrunPending_ = false;
    inputWaiting_ = false;
    retryAtNanos_ = monotonicNanos() + kReopenIntervalNanos;
    if (wasConnected && report_ != nullptr) {
        report_->lineGone();
    }
}

void TtyLine::retryOpen()
{
    const uint64_t now = monotonicNanos();
    if (now < retryAtNanos_) {
        return;
    }
    const bool receiverEnabled = !controlSet_ || control_.receiverEnabled;
    std::string error;
    DeviceTermios found{};
    const int fd = openDevice(path_.c_str(), receiverEnabled, refused_, error, found);
    if (fd < 0) {
        retryAtNanos_ = now + kReopenIntervalNanos;
        return;
    }
    adopt(fd, receiverEnabled, found);
    if (report_ != nullptr) {
        report_->lineBack();
    }
    if (formatSet_ && connected()) {
        applyFormatToDevice();
    }
    if (controlSet_ && connected()) {
        applyModemLinesToDevice();
    }
}

void TtyLine::release()
{
    if (fd_ < 0) {
        return;
    }
    // As it was found; a device that has gone takes nothing, which is as
    // good.
    tty_ioctl::writeTermios(fd_, found_);
    tty_ioctl::setExclusive(fd_, false);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

void TtyLine::giveBackFromSignal()
{
    const int fd = fd_;
    if (fd >= 0) {
        tty_ioctl::writeTermios(fd, found_);
        tty_ioctl::setExclusive(fd, false);
    }
}

void TtyLine::close()
{
    if (closed_) {
        return;
    }
    if (connected()) {
        sent_.drain(fd_, false, kCloseStallMillis, kCloseFlushMillis);
    }
    if (connected() && modemLinesKept_) {
        tty_ioctl::changeModemLines(fd_, modemLinesFor(ControlLines{false, false, false, false}));
    }
    release();
    closed_ = true;
    sent_.clear();
}

} // namespace tavlin
