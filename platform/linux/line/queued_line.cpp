#include "platform/linux/line/queued_line.h"

#include <errno.h>
#include <poll.h>

#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

namespace {

constexpr char kClosedByFarEnd[] = "connection closed by the server";
constexpr char kTakesNothing[] = "the server takes nothing";

} // namespace

QueuedLine::QueuedLine(Transport& transport, LineFilter& filter, PortSettings* settings, const LineStart& start)
    : transport_(transport), filter_(filter), settings_(settings)
{
    asked_.start = start;
    // The program's built-in format never reaches a port that keeps its
    // own: the first format the port is given is an answer's, or the one
    // given on the command line.
    if (asked_.keepsOwnFormat()) {
        formatWatch_.tellFromTheFirst();
    }
}

QueuedLine::~QueuedLine()
{
    close();
}

void QueuedLine::cameUp()
{
    sent_.clear();
    outputStuck_ = false;
    // Whatever the far side held before it came up is read first.
    reader_.setWaiting(true);
    // Only set once the run is under way: the first connection is no news.
    if (report_ != nullptr) {
        report_->lineBack();
    }
    tapEvent(LineEvent{LineEvent::Kind::Back, 0});
    filter_.start();
    if (settings_ != nullptr && transport_.up()) {
        settings_->cameUp();
    }
}

void QueuedLine::waitAndHandle(int millis)
{
    const int fd = pollFd();
    const int ready = EventLoop::waitFor(fd, fd >= 0 ? pollEvents(true) : 0, millis);
    handle(ready > 0 ? static_cast<short>(ready) : 0);
}

void QueuedLine::applyFormat(const LineFormat& format)
{
    uint8_t fields = 0;
    const bool reaches = asked_.setFormat(format, fields);
    if (reaches && tap_ != nullptr) {
        LineEvent set{LineEvent::Kind::FormatSet, 0};
        set.format = asked_.format;
        set.settable = settings_ != nullptr;
        tapEvent(set);
    }
    if (!reaches || !connected() || settings_ == nullptr) {
        return;
    }
    // A device changes its format at once: what was sent before goes out
    // first, at the rate and format it was sent at.
    if (transport_.settingsOvertake() && !finishOutput()) {
        lose(nullptr, nullptr);
        return;
    }
    settings_->setFormat(asked_.format, fields);
}

void QueuedLine::holdFormat(bool held)
{
    if (asked_.holdFormat(held)) {
        applyFormat(asked_.format);
    }
}

bool QueuedLine::applyControl(const ControlLines& lines)
{
    const bool kept = setControl(lines);
    if (tap_ != nullptr) {
        LineEvent control{LineEvent::Kind::Control, 0};
        control.control = lines;
        control.settable = kept;
        tapEvent(control);
    }
    return kept;
}

bool QueuedLine::setControl(const ControlLines& lines)
{
    const ControlLines before = asked_.control;
    asked_.setControl(lines);
    if (settings_ == nullptr) {
        return false; // a byte stream has no modem lines
    }
    if (!connected()) {
        return !transport_.settingsOvertake();
    }
    if (transport_.settingsOvertake()) {
        // What the transmitter took before goes out before the lines change;
        // a line that drops (the program's exit step, a hang-up) waits until
        // it has left, or its last characters are cut off.
        const bool drops = (before.transmitterEnabled && !lines.transmitterEnabled) || (before.dtr && !lines.dtr) ||
                           (before.rts && !lines.rts);
        if (drops && !finishOutput()) {
            lose(nullptr, nullptr);
            return false;
        }
        if (!drops && !sent_.empty()) {
            writeOutput();
        }
        if (!connected()) {
            return false;
        }
    }
    // As on a device, every command write reaches the pins, also one that
    // changes nothing.
    return settings_->setControl(asked_.control) && connected();
}

bool QueuedLine::readyToSend()
{
    // With no far side, or with the transmitter off, a byte goes nowhere at
    // once.
    if (!connected() || !asked_.control.transmitterEnabled) {
        return true;
    }
    return !filter_.holdsSending() && sent_.room() > filter_.sendReserve();
}

void QueuedLine::send(uint8_t byte)
{
    if (!connected() || !asked_.control.transmitterEnabled) {
        return;
    }
    if (sent_.room() <= filter_.sendReserve()) {
        writeOutput();
        // Only reached by sending while readyToSend is false; a far side
        // lost on the way takes nothing either.
        if (!connected() || sent_.room() <= filter_.sendReserve()) {
            return;
        }
    }
    if (tap_ != nullptr) {
        tap_->sent(byte, monotonicNanos());
    }
    filter_.send(byte);
    if (connected() && sent_.room() <= filter_.sendReserve()) {
        writeOutput();
    }
}

void QueuedLine::queueOut(const uint8_t* bytes, size_t size)
{
    if (!connected()) {
        return;
    }
    if (size > sent_.room()) {
        writeOutput();
    }
    if (!connected()) {
        return;
    }
    if (size > sent_.room()) {
        // Only the filter's own bytes come this far: a far side that is
        // sent more of them than the reserve while it reads nothing.
        lose(kTakesNothing, nullptr);
        return;
    }
    sent_.push(bytes, size);
}

void QueuedLine::writeOutput()
{
    const size_t room = transport_.writeRoom();
    const TransmitQueue::Written written = sent_.writeTo(
        transport_.fd(), transport_.isSocket(), room < TransmitQueue::kCapacity ? room : TransmitQueue::kCapacity);
    if (written == TransmitQueue::Written::Failed) {
        lose(std::strerror(errno != 0 ? errno : EPIPE), nullptr);
    } else if (written == TransmitQueue::Written::Some) {
        outputStuck_ = false;
    }
}

bool QueuedLine::finishOutput()
{
    if (!sent_.empty()) {
        outputStuck_ = false;
        sent_.drain(transport_.fd(), transport_.isSocket());
    }
    // Waited for in vain once (the exit step, then the close): not again
    // until more is written.
    if (outputStuck_) {
        return true;
    }
    bool stuck = false;
    const bool stays = transport_.waitUntilSent(stuck);
    outputStuck_ = stuck;
    return stays;
}

bool QueuedLine::receive(RxChar& received, bool holdingFull)
{
    if (holdingFull) {
        return false;
    }
    if (received_.empty()) {
        // The only read outside handle(): the ring ran dry while the far
        // side was known to hold more.
        if (!reader_.waiting() || !connected() || !asked_.control.receiverEnabled) {
            return false;
        }
        readInput();
    }
    return received_.take(received);
}

size_t QueuedLine::readLimit() const
{
    return filter_.readLimit(received_.room(), sent_.room());
}

void QueuedLine::readInput()
{
    switch (reader_.read(transport_.fd(), transport_.isSocket(), received_, readLimit())) {
    case BlockReader::Got::Bytes:
        transport_.wasRead();
        if (tap_ != nullptr) {
            receiveTapped();
            return;
        }
        filter_.received(reader_.bytes(), reader_.count());
        return;
    case BlockReader::Got::Nothing:
        return;
    case BlockReader::Got::End: // a tty gives it only once it has been hung up
        lose(kClosedByFarEnd, nullptr);
        return;
    case BlockReader::Got::Failed:
        lose(std::strerror(errno), nullptr);
        return;
    }
}

void QueuedLine::receiveTapped()
{
    // The read has just returned: its characters came by now.
    const uint64_t at = monotonicNanos();
    const size_t before = received_.count();
    filter_.received(reader_.bytes(), reader_.count());
    const size_t after = received_.count();
    if (after <= before) {
        return; // telnet's own bytes only
    }
    ReceivedRuns runs{nullptr, 0, nullptr, 0};
    runs.firstCount = received_.runFrom(before, runs.first);
    if (before + runs.firstCount < after) {
        runs.secondCount = received_.runFrom(before + runs.firstCount, runs.second);
    }
    tap_->received(runs, at);
}

void QueuedLine::tapEvent(LineEvent event)
{
    if (tap_ != nullptr) {
        event.atNanos = monotonicNanos();
        tap_->happened(event);
    }
}

int QueuedLine::pollFd() const
{
    return connected() ? transport_.fd() : transport_.attemptFd();
}

short QueuedLine::pollEvents(bool receiving) const
{
    if (closed_) {
        return 0;
    }
    if (!connected()) {
        return transport_.attemptEvents();
    }
    short events = 0;
    if ((receiving || tap_ != nullptr) && asked_.control.receiverEnabled && readLimit() != 0) {
        events |= POLLIN;
    }
    if (!sent_.empty()) {
        events |= POLLOUT;
    }
    return events;
}

void QueuedLine::handle(short revents)
{
    if (closed_) {
        return;
    }
    if (!connected()) {
        if (transport_.attend(revents, asked_)) {
            cameUp();
        }
        return;
    }
    if ((revents & POLLNVAL) != 0) {
        lose(std::strerror(EBADF), nullptr);
        return;
    }
    const bool hungUp = (revents & (POLLHUP | POLLERR)) != 0;
    if ((revents & POLLIN) != 0 || hungUp) {
        reader_.setWaiting(true);
        // A hang-up reads as the end of the stream or its error.
        if (asked_.control.receiverEnabled || hungUp) {
            readInput();
        }
    }
    if (!connected()) {
        return;
    }
    // A device's hang-up is reported for as long as the descriptor is
    // open: close it rather than be woken by it again and again.
    if (hungUp && transport_.endsOnHangUp()) {
        lose(nullptr, nullptr);
        return;
    }
    if ((revents & POLLOUT) != 0 && !sent_.empty()) {
        writeOutput();
    }
}

void QueuedLine::flushOutput()
{
    if (connected() && !sent_.empty()) {
        writeOutput();
    }
}

bool QueuedLine::nextEvent(uint64_t& atNanos)
{
    if (closed_ || connected()) {
        return false;
    }
    return transport_.attemptDue(atNanos);
}

void QueuedLine::lose(const char* reason, const char* fault)
{
    const bool wasUp = connected();
    transport_.drop(reason);
    // As with the cable pulled: what was waiting to go is gone. What was
    // received before stays to be read.
    sent_.clear();
    filter_.stop();
    reader_.setWaiting(false);
    if (wasUp && report_ != nullptr) {
        report_->lineGone(fault);
    }
    if (wasUp) {
        LineEvent gone{LineEvent::Kind::Gone, 0};
        gone.reason = fault != nullptr ? fault : reason;
        tapEvent(gone);
    }
}

void QueuedLine::formatHeld(const LineFormat& asked, const LineFormat& held, bool framed, uint8_t fields)
{
    // Only the parts of the fields asked are judged.
    uint8_t parts = partsOfFields(fields);
    if (!framed) {
        parts &= static_cast<uint8_t>(~kFormatCharacter);
    }
    if (tap_ != nullptr) {
        LineEvent holds{LineEvent::Kind::FormatHeld, 0};
        holds.format = held;
        holds.notKept = formatPartsDiffering(asked, held) & parts;
        tapEvent(holds);
    }
    const uint8_t kept = formatWatch_.look(asked, held, parts);
    if (kept != 0 && report_ != nullptr) {
        report_->formatKept(held, kept);
    }
}

void QueuedLine::overran(uint32_t lost)
{
    LineEvent overrun{LineEvent::Kind::Overrun, 0};
    overrun.lost = lost;
    tapEvent(overrun);
}

void QueuedLine::close()
{
    if (closed_) {
        return;
    }
    // The last bytes go out at the session's rate and format before the
    // modem lines drop (a hang-up after the last character) and before the
    // settings found at open come back. A far side gone on the way takes
    // the rest as well as it can: nothing.
    const bool drained = connected() && finishOutput();
    transport_.close(drained && connected());
    filter_.stop();
    closed_ = true;
    sent_.clear();
}

} // namespace tavlin
