// What the tty line hands a terminal device, for every value the controller
// can ask for. A pseudo-terminal forces 8 data bits without parity and has
// no modem lines, so character length, parity, the receiver and DTR/RTS are
// shown here, checked against the C library's own constants.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "platform/linux/line/tty_settings.h"

namespace tavlin {
namespace {

// Kernel values the C library does not name.
constexpr uint32_t kArbitraryRate = 0x1000; // BOTHER
constexpr uint32_t kInputRateShift = 16;    // IBSHIFT

// A device as a fresh terminal leaves it: cooked, echoing, flow control on.
DeviceTermios cookedDevice()
{
    DeviceTermios device{};
    device.inputFlags = ICRNL | IXON | IXOFF | BRKINT | IMAXBEL | IUTF8 | ISTRIP | IGNPAR;
    device.outputFlags = OPOST | ONLCR;
    device.localFlags = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    device.controlFlags = B38400 | (B38400 << kInputRateShift) | CS8 | CREAD | CRTSCTS | CMSPAR;
    device.controlChars[VINTR] = 3;
    device.controlChars[VMIN] = 5;
    device.controlChars[VTIME] = 7;
    device.inputSpeed = 38400;
    device.outputSpeed = 38400;
    return device;
}

TEST(TtySettings, RawModeDropsAllProcessingAndFlowControlAndKeepsTheFormat)
{
    const DeviceTermios cooked = cookedDevice();
    for (const bool receiver : {true, false}) {
        const DeviceTermios raw = withRawMode(cooked, receiver);
        EXPECT_EQ(raw.inputFlags, static_cast<uint32_t>(INPCK | PARMRK));
        EXPECT_EQ(raw.outputFlags, 0u);
        EXPECT_EQ(raw.localFlags, 0u);
        EXPECT_EQ(raw.controlFlags, static_cast<uint32_t>(B38400 | (B38400 << kInputRateShift) | CS8 | CLOCAL | HUPCL |
                                                          (receiver ? CREAD : 0)));
        EXPECT_EQ(raw.controlChars[VMIN], 1);
        EXPECT_EQ(raw.controlChars[VTIME], 0);
        EXPECT_EQ(raw.controlChars[VINTR], 3); // unused in raw mode, left alone
        EXPECT_EQ(raw.inputSpeed, 38400u);
        EXPECT_EQ(raw.outputSpeed, 38400u);
    }
}

struct RateCase {
    uint32_t rateTenths;
    uint32_t code;
    uint32_t bitsPerSecond;
};

// The fifteen rates of the controller's rate generator.
// clang-format off
const RateCase kRates[] = {
    {500, B50, 50},           {750, B75, 75},           {1100, B110, 110},
    {1345, B134, 134},        {1500, B150, 150},        {3000, B300, 300},
    {6000, B600, 600},        {12000, B1200, 1200},     {18000, B1800, 1800},
    {20000, kArbitraryRate, 2000}, {24000, B2400, 2400}, {36000, kArbitraryRate, 3600},
    {48000, B4800, 4800},     {72000, kArbitraryRate, 7200}, {96000, B9600, 9600},
};
// clang-format on

// The setting a rate gets, and the device it makes of a raw one.
void expectRate(const RateCase& rate)
{
    SCOPED_TRACE(rate.rateTenths);
    RateSetting setting{};
    ASSERT_TRUE(rateSettingFor(rate.rateTenths, setting));
    EXPECT_EQ(setting.code, rate.code);
    EXPECT_EQ(setting.bitsPerSecond, rate.bitsPerSecond);

    DeviceTermios formatted{};
    ASSERT_TRUE(withLineFormat(withRawMode(cookedDevice(), true),
                               LineFormat{rate.rateTenths, 8, Parity::None, StopBits::One}, formatted));
    EXPECT_EQ(formatted.controlFlags, rate.code | (rate.code << kInputRateShift) | CS8 | CREAD | CLOCAL | HUPCL);
    EXPECT_EQ(formatted.outputSpeed, rate.bitsPerSecond);
    EXPECT_EQ(formatted.inputSpeed, rate.bitsPerSecond);
    // Read back in the device's terms: 134.5 bit/s is 134.
    EXPECT_EQ(formatHeldBy(formatted).rateTenths, rate.bitsPerSecond * 10);
}

TEST(TtySettings, EveryRateHasItsConstantOrTheArbitraryRateInterface)
{
    for (const RateCase& rate : kRates) {
        expectRate(rate);
    }
}

TEST(TtySettings, RatesAbove38400HaveTheirConstantsAndAnyOtherTheArbitraryRate)
{
    // clang-format off
    const RateCase rates[] = {
        {576000, B57600, 57600},         {1152000, B115200, 115200},     {2304000, B230400, 230400},
        {4608000, B460800, 460800},      {5000000, B500000, 500000},     {5760000, B576000, 576000},
        {9216000, B921600, 921600},      {10000000, B1000000, 1000000},  {11520000, B1152000, 1152000},
        {15000000, B1500000, 1500000},   {20000000, B2000000, 2000000},  {25000000, B2500000, 2500000},
        {30000000, B3000000, 3000000},   {35000000, B3500000, 3500000},  {40000000, B4000000, 4000000},
        {2500000, kArbitraryRate, 250000}, {120000000, kArbitraryRate, 12000000}, {312500, kArbitraryRate, 31250},
        {10, kArbitraryRate, 1},
    };
    // clang-format on
    for (const RateCase& rate : rates) {
        expectRate(rate);
    }
}

// Only the fields asked change; every other bit, the speeds included where
// the rate is not asked, stays as the device had it.
TEST(TtySettings, TheFieldsAskedAloneChange)
{
    DeviceTermios device = withRawMode(cookedDevice(), true);
    device.controlFlags = (device.controlFlags & ~static_cast<uint32_t>(CBAUD | CSIZE)) | B38400 | CS8 | CSTOPB;
    const LineFormat format{96000, 6, Parity::Odd, StopBits::One};
    const uint32_t kept =
        device.controlFlags & ~static_cast<uint32_t>(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    struct Case {
        const char* what;
        uint8_t fields;
        uint32_t formatBits; // CBAUD, CIBAUD, CSIZE, CSTOPB, PARENB, PARODD after
        uint32_t speed;
    };
    const uint32_t found = B38400 | (B38400 << kInputRateShift);
    const uint32_t asked = B9600 | (B9600 << kInputRateShift);
    const Case cases[] = {
        {"nothing", 0, found | CS8 | CSTOPB, 38400},
        {"the rate", kFieldRate, asked | CS8 | CSTOPB, 9600},
        {"the data bits", kFieldDataBits, found | CS6 | CSTOPB, 38400},
        {"the parity", kFieldParity, found | CS8 | CSTOPB | PARENB | PARODD, 38400},
        {"the stop bits", kFieldStopBits, found | CS8, 38400},
        {"rate and stop bits", kFieldRate | kFieldStopBits, asked | CS8, 9600},
        {"everything", kAllFields, asked | CS6 | PARENB | PARODD, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTermios result{};
        ASSERT_TRUE(withLineFields(device, format, c.fields, result));
        EXPECT_EQ(result.controlFlags, kept | c.formatBits);
        EXPECT_EQ(result.inputSpeed, c.speed);
        EXPECT_EQ(result.outputSpeed, c.speed);
        EXPECT_EQ(result.inputFlags, device.inputFlags);
        EXPECT_EQ(result.localFlags, device.localFlags);
    }
    // All four fields are what withLineFormat sets.
    DeviceTermios whole{};
    DeviceTermios fields{};
    ASSERT_TRUE(withLineFormat(device, format, whole));
    ASSERT_TRUE(withLineFields(device, format, kAllFields, fields));
    EXPECT_EQ(fields, whole);
    // A rate no device can take is refused only where it is asked for.
    const LineFormat noRate{0, 5, Parity::Even, StopBits::Two};
    EXPECT_FALSE(withLineFields(device, noRate, kFieldRate, fields));
    EXPECT_EQ(fields, device);
    ASSERT_TRUE(withLineFields(device, noRate, kFieldDataBits, fields));
    EXPECT_EQ(fields.controlFlags & CSIZE, static_cast<uint32_t>(CS5));
    EXPECT_EQ(fields.outputSpeed, 38400u);
}

TEST(TtySettings, NoRateIsRefusedAndTheDeviceKeptAsItWas)
{
    const DeviceTermios raw = withRawMode(cookedDevice(), true);
    DeviceTermios formatted{};
    EXPECT_FALSE(withLineFormat(raw, LineFormat{0, 7, Parity::Even, StopBits::One}, formatted));
    EXPECT_EQ(formatted, raw);
}

TEST(TtySettings, EveryCharacterLengthParityAndStopBitChoice)
{
    struct DataBitsCase {
        uint8_t dataBits;
        uint32_t flags;
    };
    const DataBitsCase dataBitsCases[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
    struct ParityCase {
        Parity parity;
        uint32_t flags;
    };
    const ParityCase parityCases[] = {{Parity::None, 0}, {Parity::Odd, PARENB | PARODD}, {Parity::Even, PARENB}};
    struct StopBitsCase {
        StopBits stopBits;
        uint32_t flags;
    };
    // Linux has no 1.5 stop bits: set as two.
    const StopBitsCase stopBitsCases[] = {{StopBits::One, 0}, {StopBits::OneAndHalf, CSTOPB}, {StopBits::Two, CSTOPB}};

    // Start from a device left with every format bit set, so none survives
    // by accident.
    DeviceTermios device = withRawMode(cookedDevice(), true);
    device.controlFlags |= CSIZE | PARENB | PARODD | CSTOPB | CMSPAR;
    for (const DataBitsCase& size : dataBitsCases) {
        for (const ParityCase& parity : parityCases) {
            for (const StopBitsCase& stop : stopBitsCases) {
                SCOPED_TRACE(testing::Message()
                             << int{size.dataBits} << " bits, parity " << static_cast<int>(parity.parity) << ", stop "
                             << static_cast<int>(stop.stopBits));
                DeviceTermios formatted{};
                ASSERT_TRUE(
                    withLineFormat(device, LineFormat{3000, size.dataBits, parity.parity, stop.stopBits}, formatted));
                EXPECT_EQ(formatted.controlFlags, B300 | (B300 << kInputRateShift) | size.flags | parity.flags |
                                                      stop.flags | CREAD | CLOCAL | HUPCL);
                EXPECT_EQ(formatted.inputFlags, device.inputFlags);
                EXPECT_EQ(formatted.localFlags, device.localFlags);
                const StopBits held = stop.stopBits == StopBits::One ? StopBits::One : StopBits::Two;
                EXPECT_EQ(formatHeldBy(formatted), (LineFormat{3000, size.dataBits, parity.parity, held}));
            }
        }
    }
}

TEST(TtySettings, EveryControlLineCombination)
{
    const DeviceTermios raw = withRawMode(cookedDevice(), true);
    for (int bits = 0; bits < 16; ++bits) {
        const ControlLines lines{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        SCOPED_TRACE(bits);
        const ModemLineChange expected{(lines.dtr ? TIOCM_DTR : 0) | (lines.rts ? TIOCM_RTS : 0),
                                       (lines.dtr ? 0 : TIOCM_DTR) | (lines.rts ? 0 : TIOCM_RTS)};
        EXPECT_EQ(modemLinesFor(lines), expected);
        const DeviceTermios receiver = withReceiver(raw, lines.receiverEnabled);
        EXPECT_EQ(receiver.controlFlags,
                  (raw.controlFlags & ~static_cast<uint32_t>(CREAD)) | (lines.receiverEnabled ? CREAD : 0u));
        EXPECT_EQ(receiver.inputFlags, raw.inputFlags);
    }
}

} // namespace
} // namespace tavlin
