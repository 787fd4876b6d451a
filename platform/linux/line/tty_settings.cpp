// The kernel's own termios constants; <termios.h> must stay out of this file
// because it declares a termios record of another layout under the same
// names.
#include "platform/linux/line/tty_settings.h"

#include <asm/termbits.h>
#include <asm/termios.h>

namespace tavlin {

static_assert(NCCS == kTermiosControlChars);

namespace {

struct StandardRate {
    uint32_t rateTenths;
    uint32_t code;
    uint32_t bitsPerSecond;
};

// Rates with a constant of their own. There is no 134.5: B134 stands for
// it, and the kernel reports it as 134. Drivers that know only the
// constants (and programs that read them back with cfgetospeed) get them.
// clang-format off
constexpr StandardRate kStandardRates[] = {
    {500, B50, 50},                {750, B75, 75},                {1100, B110, 110},
    {1345, B134, 134},             {1500, B150, 150},             {2000, B200, 200},
    {3000, B300, 300},             {6000, B600, 600},             {12000, B1200, 1200},
    {18000, B1800, 1800},          {24000, B2400, 2400},          {48000, B4800, 4800},
    {96000, B9600, 9600},          {192000, B19200, 19200},       {384000, B38400, 38400},
    {576000, B57600, 57600},       {1152000, B115200, 115200},    {2304000, B230400, 230400},
    {4608000, B460800, 460800},    {5000000, B500000, 500000},    {5760000, B576000, 576000},
    {9216000, B921600, 921600},    {10000000, B1000000, 1000000}, {11520000, B1152000, 1152000},
    {15000000, B1500000, 1500000}, {20000000, B2000000, 2000000}, {25000000, B2500000, 2500000},
    {30000000, B3000000, 3000000}, {35000000, B3500000, 3500000}, {40000000, B4000000, 4000000},
};
// clang-format on

// The control bits each field of a line format decides (the rate's
// speeds go with its bits).
struct FieldBits {
    uint8_t field;
    uint32_t bits;
};
constexpr FieldBits kFieldBits[] = {
    {kFieldRate, CBAUD | CIBAUD},
    {kFieldDataBits, CSIZE},
    {kFieldParity, PARENB | PARODD | CMSPAR},
    {kFieldStopBits, CSTOPB},
};

// Every control bit that a line format or the raw mode decides.
constexpr uint32_t formatBits()
{
    uint32_t bits = 0;
    for (const FieldBits& field : kFieldBits) {
        bits |= field.bits;
    }
    return bits;
}
constexpr uint32_t kFormatBits = formatBits();

struct CharacterSize {
    uint8_t dataBits;
    uint32_t bits;
};

constexpr CharacterSize kCharacterSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

constexpr uint32_t characterSizeBits(uint8_t dataBits)
{
    for (const CharacterSize& size : kCharacterSizes) {
        if (size.dataBits == dataBits) {
            return size.bits;
        }
    }
    return CS8;
}

} // namespace

bool rateSettingFor(uint32_t rateTenths, RateSetting& setting)
{
    for (const StandardRate& rate : kStandardRates) {
        if (rate.rateTenths == rateTenths) {
            setting = RateSetting{rate.code, rate.bitsPerSecond};
            return true;
        }
    }
    const uint32_t bitsPerSecond = (rateTenths + 5) / 10;
    if (bitsPerSecond == 0) {
        return false;
    }
    setting = RateSetting{BOTHER, bitsPerSecond};
    return true;
}

DeviceTermios withRawMode(const DeviceTermios& current, bool receiverEnabled)
{
    DeviceTermios raw = current;
    // Parity checked, and a byte with a parity or framing error, or a break,
    // comes as 0xFF 0x00 byte; a real 0xFF comes doubled. Nothing stripped,
    // translated or ignored, no software flow control.
    raw.inputFlags = INPCK | PARMRK;
    raw.outputFlags = 0;
    raw.localFlags = 0;
    // Only the format survives: no hardware flow control, modem status
    // ignored, the lines dropped should the program end without a goodbye.
    raw.controlFlags = (current.controlFlags & kFormatBits & ~CMSPAR) | CLOCAL | HUPCL;
    raw = withReceiver(raw, receiverEnabled);
    // With O_NONBLOCK this gives what has come and EAGAIN for nothing; a
    // VMIN of 0 would give 0, which reads as a hang-up.
    raw.controlChars[VMIN] = 1;
    raw.controlChars[VTIME] = 0;
    return raw;
}

bool withLineFormat(const DeviceTermios& current, const LineFormat& format, DeviceTermios& result)
{
    result = current;
    RateSetting rate{};
    if (!rateSettingFor(format.rateTenths, rate)) {
        return false;
    }
    uint32_t flags = current.controlFlags & ~kFormatBits;
    flags |= rate.code | (rate.code << IBSHIFT);
    flags |= characterSizeBits(format.dataBits);
    switch (format.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        flags |= PARENB | PARODD;
        break;
    case Parity::Even:
        flags |= PARENB;
        break;
    }
    // Linux has no 1.5 stop bits; a 16550-type UART sends 1.5 for two at
    // 5 data bits.
    if (format.stopBits != StopBits::One) {
        flags |= CSTOPB;
    }
    result.controlFlags = flags;
    result.outputSpeed = rate.bitsPerSecond;
    result.inputSpeed = rate.bitsPerSecond;
    return true;
}

bool withLineFields(const DeviceTermios& current, const LineFormat& format, uint8_t fields, DeviceTermios& result)
{
    result = current;
    DeviceTermios whole{};
    // The rate is only looked at where it is asked for: any rate a device
    // can take stands in for it otherwise.
    LineFormat asked = format;
    if ((fields & kFieldRate) == 0) {
        asked.rateTenths = 3000;
    }
    if (!withLineFormat(current, asked, whole)) {
        return false;
    }
    for (const FieldBits& field : kFieldBits) {
        if ((fields & field.field) != 0) {
            result.controlFlags = (result.controlFlags & ~field.bits) | (whole.controlFlags & field.bits);
        }
    }
    if ((fields & kFieldRate) != 0) {
        result.inputSpeed = whole.inputSpeed;
        result.outputSpeed = whole.outputSpeed;
    }
    return true;
}

LineFormat formatHeldBy(const DeviceTermios& settings)
{
    const uint32_t flags = settings.controlFlags;
    uint8_t dataBits = 8;
    for (const CharacterSize& size : kCharacterSizes) {
        if ((flags & CSIZE) == size.bits) {
            dataBits = size.dataBits;
        }
    }
    Parity parity = Parity::None;
    if ((flags & PARENB) != 0) {
        parity = (flags & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    return LineFormat{settings.outputSpeed * 10, dataBits, parity,
                      (flags & CSTOPB) != 0 ? StopBits::Two : StopBits::One};
}

DeviceTermios withReceiver(const DeviceTermios& current, bool receiverEnabled)
{
    DeviceTermios result = current;
    if (receiverEnabled) {
        result.controlFlags |= CREAD;
    } else {
        result.controlFlags &= ~static_cast<uint32_t>(CREAD);
    }
    return result;
}

ModemLineChange modemLinesFor(const ControlLines& lines)
{
    ModemLineChange change{0, 0};
    (lines.dtr ? change.raise : change.drop) |= TIOCM_DTR;
    (lines.rts ? change.raise : change.drop) |= TIOCM_RTS;
    return change;
}

} // namespace tavlin
