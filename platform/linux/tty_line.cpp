#include "platform/linux/tty_line.h"

#include <poll.h>

#include <utility>

#include "platform/linux/monotonic_clock.h"

namespace tavlin {

TtyLine::TtyLine(std::string path, TtyDevice::Refusal refused) : device_(std::move(path), refused) {}

TtyLine::~TtyLine()
{
    close();
}

std::unique_ptr<TtyLine> TtyLine::open(const char* path, std::string& error, TtyDevice::Refusal refused)
{
    std::unique_ptr<TtyLine> line(new TtyLine(path, refused));
    if (!line->device_.open(true, error)) {
        return nullptr;
    }
    line->adopt();
    return line;
}

void TtyLine::adopt()
{
    received_.forgetMark();
    overrunPending_ = false;
    outputStuck_ = false;
    // Whatever the device held before it was opened is read first.
    reader_.setWaiting(true);
}

void TtyLine::applyFormat(const LineFormat& format)
{
    if (!asked_.setFormat(format)) {
        return;
    }
    // The device changes its format at once: what was sent before goes out
    // first, at the rate and format it was sent at.
    if (connected() && !finishOutput()) {
        lose();
    }
    if (connected()) {
        applyFormatToDevice();
    }
}

void TtyLine::applyFormatToDevice()
{
    LineFormat asked{};
    LineFormat held{};
    const TtyDevice::Outcome outcome = device_.setFormat(asked_.format, asked, held);
    if (outcome == TtyDevice::Outcome::Gone) {
        lose();
        return;
    }
    if (outcome != TtyDevice::Outcome::Done) {
        return;
    }
    uint8_t kept = formatWatch_.look(asked, held);
    if (device_.pseudoTerminal()) {
        kept &= static_cast<uint8_t>(~kFormatCharacter);
    }
    if (kept != 0 && report_ != nullptr) {
        report_->formatKept(held, kept);
    }
}

void TtyLine::holdFormat(bool held)
{
    if (asked_.holdFormat(held)) {
        applyFormat(asked_.format);
    }
}

bool TtyLine::applyControl(const ControlLines& lines)
{
    const ControlLines before = asked_.control;
    asked_.setControl(lines);
    if (!connected()) {
        return false;
    }
    // What the transmitter took before goes out before the lines change; a
    // line that drops (the program's exit step, a hang-up) waits until the
    // driver has sent it, or its last characters are cut off.
    const bool drops = (before.transmitterEnabled && !lines.transmitterEnabled) || (before.dtr && !lines.dtr) ||
                       (before.rts && !lines.rts);
    if (drops) {
        if (!finishOutput()) {
            lose();
        }
    } else if (!sent_.empty()) {
        writeOutput();
    }
    if (connected() && device_.setReceiver(lines.receiverEnabled) == TtyDevice::Outcome::Gone) {
        lose();
    }
    if (connected()) {
        applyModemLinesToDevice();
    }
    return connected() && device_.modemLinesKept();
}

void TtyLine::applyModemLinesToDevice()
{
    if (device_.setModemLines(asked_.control) == TtyDevice::Outcome::Gone) {
        lose();
    }
}

bool TtyLine::readyToSend()
{
    // With no device, or with the transmitter off, a byte goes nowhere at
    // once.
    return !connected() || !asked_.control.transmitterEnabled || !sent_.full();
}

void TtyLine::send(uint8_t byte)
{
    if (!connected() || !asked_.control.transmitterEnabled) {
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
    const TransmitQueue::Written written = sent_.writeTo(device_.fd(), false);
    if (written == TransmitQueue::Written::Failed) {
        lose();
    } else if (written == TransmitQueue::Written::Some) {
        outputStuck_ = false;
    }
}

bool TtyLine::finishOutput()
{
    const uint64_t start = monotonicNanos();
    if (!sent_.empty()) {
        outputStuck_ = false;
        sent_.drain(device_.fd(), false);
    }
    // Waited for in vain once (the exit step, then the close): not again
    // until more is written.
    if (outputStuck_) {
        return true;
    }
    const uint64_t until = start + static_cast<uint64_t>(TransmitQueue::kCloseFlushMillis) * 1'000'000u;
    const TtyDevice::Outcome outcome = device_.waitUntilSent(until, TransmitQueue::kCloseStallMillis);
    outputStuck_ = outcome == TtyDevice::Outcome::Refused;
    return outcome != TtyDevice::Outcome::Gone;
}

bool TtyLine::receive(RxChar& received, bool holdingFull)
{
    if (holdingFull) {
        return false;
    }
    if (received_.empty()) {
        // The only read outside handle(): the ring ran dry while the device
        // was known to hold more.
        if (!reader_.waiting() || !connected() || !asked_.control.receiverEnabled) {
            return false;
        }
        readInput();
    }
    return received_.take(received);
}

void TtyLine::readInput()
{
    switch (reader_.read(device_.fd(), false, received_)) {
    case BlockReader::Got::Bytes: {
        // Lost bytes lie before those just read: the first of them carries it.
        overrunPending_ = device_.overrunSinceAsked() || overrunPending_;
        const uint8_t left = received_.appendMarked(reader_.bytes(), reader_.count(), overrunPending_ ? kRxOverrun : 0);
        overrunPending_ = left != 0;
        return;
    }
    case BlockReader::Got::Nothing:
        return;
    case BlockReader::Got::End: // a tty gives it only once it has been hung up
    case BlockReader::Got::Failed:
        lose();
        return;
    }
}

short TtyLine::pollEvents(bool receiving) const
{
    if (!connected()) {
        return 0;
    }
    short events = 0;
    if (receiving && asked_.control.receiverEnabled && charactersHeld() < ReceiveQueue::kCapacity) {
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
        reader_.setWaiting(true);
        if (asked_.control.receiverEnabled) {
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
    atNanos = device_.reopenAtNanos();
    return true;
}

void TtyLine::lose()
{
    const bool wasConnected = connected();
    device_.release();
    // As with the cable pulled: what was waiting to go is gone. What was
    // received before stays to be read.
    sent_.clear();
    received_.forgetMark();
    overrunPending_ = false;
    reader_.setWaiting(false);
    if (wasConnected && report_ != nullptr) {
        report_->lineGone(nullptr);
    }
}

void TtyLine::retryOpen()
{
    if (!device_.reopenWhenDue(!asked_.controlSet || asked_.control.receiverEnabled)) {
        return;
    }
    adopt();
    if (report_ != nullptr) {
        report_->lineBack();
    }
    if (asked_.formatSet && connected()) {
        applyFormatToDevice();
    }
    if (asked_.controlSet && connected()) {
        applyModemLinesToDevice();
    }
}

void TtyLine::giveBackFromSignal()
{
    device_.giveBackFromSignal();
}

void TtyLine::close()
{
    if (closed_) {
        return;
    }
    // The last bytes go out at the session's rate and format before the
    // modem lines drop (a hang-up after the last character) and before the
    // settings found at open come back. A device gone on the way takes the
    // rest as well as it can: nothing.
    if (connected() && finishOutput()) {
        device_.setModemLines(ControlLines{false, false, false, false});
    }
    device_.release();
    closed_ = true;
    sent_.clear();
}

} // namespace tavlin
