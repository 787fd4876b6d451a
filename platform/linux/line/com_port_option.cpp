/*
 * Builds the payloads that set up the far serial port and reads what the server sends back. Format
 * commands carry the values farFormat gives, so replies can be compared with what was asked in the
 * same terms, and one pair of tables translates parity and stop bits both ways. noticeOf keeps no
 * state. FormatReplies does: sent records a format before take can match replies to it, and clear
 * starts over for a new connection.
 */
#include "platform/linux/line/com_port_option.h"

#include "platform/linux/line/format_fields.h"
#include "platform/linux/line/tty_settings.h"

namespace tavlin::com_port {

namespace {

struct ParityValue {
    Parity parity;
    uint8_t value;
};
constexpr ParityValue kParityValues[] = {{Parity::None, 1}, {Parity::Odd, 2}, {Parity::Even, 3}};

struct StopValue {
    StopBits stopBits;
    uint8_t value;
};
constexpr StopValue kStopValues[] = {{StopBits::One, 1}, {StopBits::Two, 2}, {StopBits::OneAndHalf, 3}};

struct LineStateError {
    uint8_t lineState;
    uint8_t rxErrors;
};
// A break has no receive bit of its own here and is passed on as a framing error.
constexpr LineStateError kLineStateErrors[] = {
    {kParityError, kRxParityError},
    {kFramingError, kRxFramingError},
    {kBreakDetect, kRxFramingError},
    {kOverrunError, kRxOverrun},
};

constexpr Command twoBytes(uint8_t command, uint8_t value)
{
    return Command{{command, value, 0, 0, 0}, 2};
}

// The format commands by field: the field of part N (its command less
// SET-BAUDRATE) is bit N.
constexpr uint8_t kPartFields[] = {kFieldRate, kFieldDataBits, kFieldParity, kFieldStopBits};
// take indexes kPartFields by command code less kSetBaudRate, and formatCommands by position, so
// the table must have one entry per command, in code order.
static_assert(sizeof kPartFields == kSetStopSize - kSetBaudRate + 1);
static_assert(sizeof kPartFields == kFormatCommands);

} // namespace

void sessionCommands(Command (&out)[kSessionCommands])
{
    out[0] = twoBytes(kSetLineStateMask, kErrorStates);
    out[1] = twoBytes(kSetModemStateMask, 0);
    out[2] = twoBytes(kSetControl, kNoFlowControl);
}

LineFormat farFormat(const LineFormat& format)
{
    // The whole bit/s as the tty line asks them of a device.
    RateSetting rate{0, 0};
    // Going through whole bit/s drops the tenths: 1345 becomes 134 here and 1340 in the result.
    rateSettingFor(format.rateTenths, rate);
    LineFormat far = format;
    far.rateTenths = rate.bitsPerSecond * 10;
    return far;
}

size_t formatCommands(const LineFormat& format, uint8_t fields, Command (&out)[kFormatCommands])
{
    const uint32_t bps = farFormat(format).rateTenths / 10;
    uint8_t parity = 0;
    for (const ParityValue& p : kParityValues) {
        if (p.parity == format.parity) {
            parity = p.value;
        }
    }
    uint8_t stop = 0;
    for (const StopValue& s : kStopValues) {
        if (s.stopBits == format.stopBits) {
            stop = s.value;
        }
    }
    // The rate goes out as four bytes, highest first: 9600 is 0x2580, sent as 0, 0, 0x25, 0x80.
    // All four commands are built first, then the wanted ones are packed to the front of out;
    // entries past the returned count are not written.
    const Command all[kFormatCommands] = {
        Command{{kSetBaudRate, static_cast<uint8_t>(bps >> 24), static_cast<uint8_t>(bps >> 16),
                 static_cast<uint8_t>(bps >> 8), static_cast<uint8_t>(bps)},
                5},
        twoBytes(kSetDataSize, format.dataBits),
        twoBytes(kSetParity, parity),
        twoBytes(kSetStopSize, stop),
    };
    size_t count = 0;
    for (size_t part = 0; part < kFormatCommands; ++part) {
        if ((fields & kPartFields[part]) != 0) {
            out[count++] = all[part];
        }
    }
    return count;
}

void controlCommands(const ControlLines& lines, Command (&out)[kControlCommands])
{
    out[0] = twoBytes(kSetControl, lines.dtr ? kDtrOn : kDtrOff);
    out[1] = twoBytes(kSetControl, lines.rts ? kRtsOn : kRtsOff);
}

Notice noticeOf(const uint8_t* payload, size_t size)
{
    if (size == 0) {
        return Notice{Notice::Kind::None, 0};
    }
    switch (payload[0]) {
    case kServerOffset + kFlowControlSuspend:
        return Notice{Notice::Kind::Suspend, 0};
    case kServerOffset + kFlowControlResume:
        return Notice{Notice::Kind::Resume, 0};
    case kServerOffset + kNotifyLineState: {
        if (size < 2) {
            return Notice{Notice::Kind::None, 0};
        }
        uint8_t errors = 0;
        // Several states may come in one report and their bits add up: 0x14 (break and parity)
        // gives both the framing and the parity error.
        for (const LineStateError& e : kLineStateErrors) {
            if ((payload[1] & e.lineState) != 0) {
                errors |= e.rxErrors;
            }
        }
        return errors != 0 ? Notice{Notice::Kind::RxErrors, errors} : Notice{Notice::Kind::None, 0};
    }
    default:
        // The server's answers to our settings and its other reports
        // change nothing here.
        return Notice{Notice::Kind::None, 0};
    }
}

void FormatReplies::sent(const LineFormat& asked, uint8_t fields)
{
    sentAny_ = true;
    asked_ = asked;
    // Starting from what was asked makes a part that gets no reply count as held; take then
    // overwrites the parts the server names.
    held_ = asked;
    fields_ = fields;
    if (fields == 0) {
        return;
    }
    if (owedCount_ == kOwedLimit) {
        passOldest();
    }
    // The ring's next free slot: with oldest_ 6 and three owed, (6 + 3) % 8 is slot 1. The check
    // above makes sure one is free.
    owed_[(oldest_ + owedCount_) % kOwedLimit] = fields;
    ++owedCount_;
}

void FormatReplies::passOldest()
{
    oldest_ = (oldest_ + 1) % kOwedLimit;
    --owedCount_;
    // The next format's replies start again from its first part.
    nextPart_ = 0;
}

bool FormatReplies::take(const uint8_t* payload, size_t size, LineFormat& asked, LineFormat& held, uint8_t& fields)
{
    // Codes 101 to 104 answer the format commands; the upper bound also keeps the index into
    // kPartFields in range. Before any format is sent there is nothing to compare a reply with.
    if (!sentAny_ || size < 2 || payload[0] < kServerOffset + kSetBaudRate ||
        payload[0] > kServerOffset + kSetStopSize) {
        return false;
    }
    const uint8_t command = payload[0] - kServerOffset;
    const uint8_t value = payload[1];
    // held_ with the part replied to as the reply names it.
    LineFormat named = held_;
    switch (command) {
    case kSetBaudRate: {
        // A rate reply cut short is dropped before any state changes, so the rate stays owed.
        if (size < 5) {
            return false;
        }
        const uint32_t bps = static_cast<uint32_t>(value) << 24 | static_cast<uint32_t>(payload[2]) << 16 |
                             static_cast<uint32_t>(payload[3]) << 8 | payload[4];
        // A rate of 0, or one above 429496729 bit/s, whose tenths would not fit 32 bits, counts as
        // the rate asked.
        named.rateTenths = bps != 0 && bps <= UINT32_MAX / 10 ? bps * 10 : asked_.rateTenths;
        break;
    }
    case kSetDataSize:
        named.dataBits = value >= 5 && value <= 8 ? value : asked_.dataBits;
        break;
    case kSetParity:
        named.parity = asked_.parity;
        for (const ParityValue& p : kParityValues) {
            named.parity = p.value == value ? p.parity : named.parity;
        }
        break;
    default:
        named.stopBits = asked_.stopBits;
        for (const StopValue& s : kStopValues) {
            named.stopBits = s.value == value ? s.stopBits : named.stopBits;
        }
        break;
    }
    const size_t part = command - kSetBaudRate;
    const uint8_t field = kPartFields[part];
    // The oldest formats whose parts still owed do not hold this one were
    // passed over for the rest.
    while (owedCount_ > 0 && (part < nextPart_ || (owed_[oldest_] & field) == 0)) {
        passOldest();
    }
    // Replies to formats asked before the last one say nothing of it.
    if (owedCount_ <= 1) {
        held_ = named;
    }
    if (owedCount_ > 0) {
        nextPart_ = part + 1;
        // Settled once no later part of it is owed.
        const uint8_t later = static_cast<uint8_t>(owed_[oldest_] & ~((field << 1) - 1));
        if (later == 0) {
            passOldest();
        }
    }
    // A reply that comes when nothing is owed also gets past this, so a later change the server
    // names is handed on too.
    if (owedCount_ != 0) {
        return false;
    }
    asked = asked_;
    held = held_;
    fields = fields_;
    return true;
}

void FormatReplies::clear()
{
    // Clearing this makes take refuse replies until sent has filled asked_, held_ and fields_
    // anew, so their old values can stay.
    sentAny_ = false;
    oldest_ = 0;
    owedCount_ = 0;
    nextPart_ = 0;
}

} // namespace tavlin::com_port
