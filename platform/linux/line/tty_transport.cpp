/*
 * Puts what a queued line asks for onto its terminal device and turns the device's outcomes into
 * news for that line. Settings go down through setFormat, setControl and cameUp; an outcome of
 * Gone in any of them ends in lost(). The line must have been set by serve() before these run,
 * since they use it unchecked. setFormat leaves its outcome and result behind, and tookFormat
 * judges by those. Once close() has run, attemptDue and attend refuse further reopening for good.
 */
#include "platform/linux/line/tty_transport.h"

#include <errno.h>

#include <cstring>

#include "platform/linux/line/format_watch.h"
#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/transmit_queue.h"
#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin {

bool TtyTransport::attemptDue(uint64_t& atNanos) const
{
    if (closed_) {
        return false;
    }
    atNanos = device_.reopenAtNanos();
    return true;
}

bool TtyTransport::attend(short, const AskedSettings& asked)
{
    // The receiver is on until the controller has set it; its state goes in with the reopen
    // because cameUp restores only format and modem lines.
    return !closed_ && device_.reopenWhenDue(!asked.controlSet || asked.control.receiverEnabled);
}

void TtyTransport::drop(const char*)
{
    device_.release();
}

void TtyTransport::lost()
{
    line_->lose(nullptr, nullptr);
}

bool TtyTransport::waitUntilSent(bool& stuck)
{
    const uint64_t until = monotonicNanos() + static_cast<uint64_t>(TransmitQueue::kCloseFlushMillis) * 1'000'000u;
    const TtyDevice::Outcome outcome = device_.waitUntilSent(until, TransmitQueue::kCloseStallMillis);
    // Refused still returns true, with `stuck` set: only a device that is gone gives false.
    stuck = outcome == TtyDevice::Outcome::Refused;
    return outcome != TtyDevice::Outcome::Gone;
}

size_t TtyTransport::unsent() const
{
    uint32_t pending = 0;
    return up() && tty_ioctl::readOutputPending(device_.fd(), pending) == 0 ? pending : 0;
}

void TtyTransport::close(bool drained)
{
    if (closed_) {
        return;
    }
    // A hang-up after the last character, then the settings found at open.
    if (drained && up()) {
        device_.setModemLines(ControlLines{false, false, false, false});
    }
    device_.close();
    closed_ = true;
}

void TtyTransport::setFormat(const LineFormat& format, uint8_t fields)
{
    // Kept in members, as tookFormat reads them after cameUp has returned.
    formatOutcome_ = device_.setFormat(format, fields, formatResult_);
    if (formatOutcome_ == TtyDevice::Outcome::Gone) {
        lost();
        return;
    }
    if (formatOutcome_ == TtyDevice::Outcome::Done) {
        // A pseudo-terminal carries bytes without framing: its forced 8 data
        // bits without parity are no news.
        line_->formatHeld(formatResult_.asked, formatResult_.held, !device_.pseudoTerminal(), fields);
    }
}

bool TtyTransport::tookFormat(std::string& error) const
{
    if (formatOutcome_ != TtyDevice::Outcome::Done || !up()) {
        error = std::strerror(formatResult_.error != 0 ? formatResult_.error : EIO);
        return false;
    }
    uint8_t parts = formatPartsDiffering(formatResult_.asked, formatResult_.held);
    if (device_.pseudoTerminal()) {
        // Asked for 7 data bits with even parity, a pseudo-terminal holding 8 without still
        // passes; a differing rate does not.
        parts &= static_cast<uint8_t>(~kFormatCharacter);
    }
    if (parts == 0) {
        return true;
    }
    char text[96]; // the longest: every part, at the highest rate
    keptText(formatResult_.held, parts, text, sizeof text);
    error = text;
    return false;
}

bool TtyTransport::setControl(const ControlLines& lines)
{
    if (device_.setReceiver(lines.receiverEnabled) == TtyDevice::Outcome::Gone) {
        lost();
        return false;
    }
    if (device_.setModemLines(lines) == TtyDevice::Outcome::Gone) {
        lost();
        return false;
    }
    return device_.modemLinesKept();
}

void TtyTransport::cameUp()
{
    const AskedSettings& asked = line_->asked();
    LineFormat format{};
    uint8_t fields = 0;
    if (asked.upFormat(format, fields) && up()) {
        setFormat(format, fields);
    }
    // up() is asked again because setFormat may just have found the device gone.
    if (asked.controlSet && up() && device_.setModemLines(asked.control) == TtyDevice::Outcome::Gone) {
        lost();
    }
}

} // namespace tavlin
