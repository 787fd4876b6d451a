// The tty line's settings as the device reports them back: every rate
// exactly, every stop-bit choice, raw mode without flow control.
#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>

#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/line/tty_line.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin::testing_pty {
namespace {

constexpr uint32_t kArbitraryRate = 0x1000; // BOTHER
constexpr uint32_t kInputRateShift = 16;    // IBSHIFT
// Selects the output rate code in place, and the input rate code once the flags are shifted down
// by kInputRateShift.
constexpr uint32_t kRateBits = CBAUD;       // includes CBAUDEX

class TtyLineFormat : public TtyLineOnAPty {
protected:
    // Reads through the pty's observer descriptor, not through the line, so the tests compare what
    // the device holds with what the line was asked for. The check is an EXPECT because ASSERT
    // macros need a function returning void; after a failed read the caller still goes on with the
    // returned struct.
    DeviceTermios deviceSettings()
    {
        DeviceTermios settings{};
        EXPECT_EQ(tty_ioctl::readTermios(pty.observer(), settings), 0);
        return settings;
    }
};

TEST_F(TtyLineFormat, OpenPutsTheDeviceInRawModeWithoutFlowControl)
{
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.observer(), &settings), 0);
    EXPECT_EQ(settings.c_iflag, static_cast<tcflag_t>(INPCK | PARMRK));
    EXPECT_EQ(settings.c_oflag, 0u);
    EXPECT_EQ(settings.c_lflag, 0u);
    // CRTSCTS is in the mask but not in the expected value, so this fails if hardware flow control
    // is left on.
    EXPECT_EQ(settings.c_cflag & (CRTSCTS | CLOCAL | HUPCL | CREAD), static_cast<tcflag_t>(CLOCAL | HUPCL | CREAD));
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, and no timer
    // runs.
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
}

struct RateCase {
    uint32_t rateTenths;
    uint32_t bitsPerSecond; // as the kernel reports it
    // Expected in both the output and the input rate field; with kArbitraryRate the number itself
    // is carried by the speed fields.
    uint32_t code;
    speed_t classic; // B0 where there is no constant
};

const RateCase kRates[] = {
    {500, 50, B50, B50},         {750, 75, B75, B75},
    {1100, 110, B110, B110},     {1345, 134, B134, B134}, // 134.5 has no constant of its own
    {1500, 150, B150, B150},     {3000, 300, B300, B300},
    {6000, 600, B600, B600},     {12000, 1200, B1200, B1200},
    {18000, 1800, B1800, B1800}, {20000, 2000, kArbitraryRate, B0},
    {24000, 2400, B2400, B2400}, {36000, 3600, kArbitraryRate, B0},
    {48000, 4800, B4800, B4800}, {72000, 7200, kArbitraryRate, B0},
    {96000, 9600, B9600, B9600},
};

TEST_F(TtyLineFormat, EveryRateReadsBackExactly)
{
    // One line takes all the rates in turn, so each row must also replace the one before: 24000
    // has to bring back B2400 after 20000 left kArbitraryRate in both fields.
    for (const RateCase& rate : kRates) {
        SCOPED_TRACE(rate.rateTenths);
        line->applyFormat(LineFormat{rate.rateTenths, 8, Parity::None, StopBits::One});
        const DeviceTermios settings = deviceSettings();
        EXPECT_EQ(settings.outputSpeed, rate.bitsPerSecond);
        EXPECT_EQ(settings.inputSpeed, rate.bitsPerSecond);
        EXPECT_EQ(settings.controlFlags & kRateBits, rate.code);
        EXPECT_EQ((settings.controlFlags >> kInputRateShift) & kRateBits, rate.code);
        if (rate.classic != B0) {
            termios classic{};
            ASSERT_EQ(tcgetattr(pty.observer(), &classic), 0);
            EXPECT_EQ(cfgetospeed(&classic), rate.classic);
            EXPECT_EQ(cfgetispeed(&classic), rate.classic);
        }
    }
}

TEST_F(TtyLineFormat, EveryStopBitChoiceWithRawModeKept)
{
    struct StopCase {
        StopBits stopBits;
        uint32_t flag;
    };
    // One comes again at the end to show that CSTOPB is cleared after Two, not just absent at the
    // start.
    const StopCase cases[] = {
        {StopBits::One, 0}, {StopBits::OneAndHalf, CSTOPB}, {StopBits::Two, CSTOPB}, {StopBits::One, 0}};
    for (const StopCase& stop : cases) {
        SCOPED_TRACE(static_cast<int>(stop.stopBits));
        line->applyFormat(LineFormat{3000, 8, Parity::None, stop.stopBits});
        const DeviceTermios settings = deviceSettings();
        // The whole control word is compared, so a stray parity, flow control or rate bit fails
        // too. 3000 tenths is 300 bit/s, hence B300 in both rate fields.
        EXPECT_EQ(settings.controlFlags, B300 | (B300 << kInputRateShift) | CS8 | CREAD | CLOCAL | HUPCL | stop.flag);
        EXPECT_EQ(settings.inputFlags, static_cast<uint32_t>(INPCK | PARMRK));
        EXPECT_EQ(settings.outputFlags, 0u);
        EXPECT_EQ(settings.localFlags, 0u);
    }
}

// A pty keeps the rate and stop bits only; the rest is the device's to
// refuse, and the line goes on.
TEST_F(TtyLineFormat, CharacterFormatAPtyCannotKeepLeavesTheLineWorking)
{
    line->applyFormat(LineFormat{24000, 7, Parity::Even, StopBits::Two});
    const DeviceTermios settings = deviceSettings();
    // Of 2400 bit/s, 7 bits, even parity and two stop bits, the rate and CSTOPB are in force,
    // while the size reads CS8 and PARENB is clear.
    EXPECT_EQ(settings.controlFlags, B2400 | (B2400 << kInputRateShift) | CS8 | CREAD | CLOCAL | HUPCL | CSTOPB);
    line->applyFormat(LineFormat{24000, 5, Parity::Odd, StopBits::Two});        // the character length alone
    EXPECT_EQ(line->applyControl(ControlLines{true, true, true, true}), false); // no modem lines

    pty.writeMaster("still here");
    std::string got;
    // The text may arrive in several pieces, so each check takes what is held and adds it to got
    // until all 10 characters are there.
    ASSERT_TRUE(pumpUntil(*line, [&] {
        got += takeAll(*line);
        return got.size() >= 10;
    }));
    EXPECT_EQ(got, "still here");
    ASSERT_TRUE(sendAll(*line, "and there"));
    EXPECT_EQ(pty.readMaster(9), "and there");
}

} // namespace
} // namespace tavlin::testing_pty
