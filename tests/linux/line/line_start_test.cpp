// Where the far port keeps its own format (--noinit, --line-settings): the
// program's formats told apart field by field, each compared with the one
// before it and the first only a baseline; what the far port gets when it
// comes up; and a tty line that keeps the rate and format found, or given,
// until an answer changes a field, also on a device that comes back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/queued_line.h"
#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/line/tty_line.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin {
namespace {

using testing_pty::PtyPair;

constexpr LineFormat kBuiltIn{3000, 7, Parity::Even, StopBits::One};
constexpr LineFormat k9600e71{96000, 7, Parity::Even, StopBits::One};
constexpr LineFormat k9600e81{96000, 8, Parity::Even, StopBits::One};
constexpr LineFormat k9600n82{96000, 8, Parity::None, StopBits::Two};
constexpr LineFormat k115200n81{1152000, 8, Parity::None, StopBits::One};

constexpr LineStart kProgram{};
constexpr LineStart kAsFound{LineStart::Format::AsFound, {}};
constexpr LineStart kGiven{LineStart::Format::Given, k115200n81};

// One thing the controller or the machine does, and what reaches the far
// side then: the fields of the format (0: nothing).
struct Event {
    enum class Kind { Format, Hold, Release } kind;
    LineFormat format;
    uint8_t reaches;
};

Event written(const LineFormat& format, uint8_t reaches)
{
    return Event{Event::Kind::Format, format, reaches};
}
const Event kHold{Event::Kind::Hold, {}, 0};
Event released(uint8_t reaches, const LineFormat& format = {})
{
    return Event{Event::Kind::Release, format, reaches};
}

struct Sequence {
    const char* name;
    LineStart start;
    std::vector<Event> events;
    // What the far side gets when it comes up after them.
    bool up;
    LineFormat upFormat;
    uint8_t upFields;
};

// The machine's hold as QueuedLine::holdFormat uses it: the hold's end
// writes the last format asked again.
uint8_t apply(AskedSettings& asked, const Event& event)
{
    uint8_t fields = 0;
    switch (event.kind) {
    case Event::Kind::Format:
        return asked.setFormat(event.format, fields) ? fields : 0;
    case Event::Kind::Hold:
        asked.holdFormat(true);
        return 0;
    case Event::Kind::Release:
        return asked.holdFormat(false) && asked.setFormat(asked.format, fields) ? fields : 0;
    }
    return 0;
}

TEST(AskedFormat, FieldByFieldWhereTheFarPortKeepsItsOwn)
{
    const Sequence sequences[] = {
        {"the program's formats whole, each time",
         kProgram,
         {written(kBuiltIn, kAllFields), written(k9600e71, kAllFields), written(k9600e71, kAllFields)},
         true,
         k9600e71,
         kAllFields},
        {"as found: the built-in format is only the baseline", kAsFound, {written(kBuiltIn, 0)}, false, {}, 0},
        {"as found: an F12 answer changes the rate alone",
         kAsFound,
         {written(kBuiltIn, 0), written(k9600e71, kFieldRate)},
         true,
         k9600e71,
         kFieldRate},
        {"as found: an F13 answer the data bits alone, the rate asked before stays asked",
         kAsFound,
         {written(kBuiltIn, 0), written(k9600e71, kFieldRate), written(k9600e81, kFieldDataBits)},
         true,
         k9600e81,
         kFieldRate | kFieldDataBits},
        {"as found: an answer that gives the program's own value again changes nothing",
         kAsFound,
         {written(kBuiltIn, 0), written(kBuiltIn, 0)},
         false,
         {},
         0},
        {"as found: the start-up answers reach the line as one, compared with the baseline",
         kAsFound,
         {written(kBuiltIn, 0), kHold, written(k9600e71, 0), written(k9600e81, 0), written(k9600n82, 0),
          released(kFieldRate | kFieldDataBits | kFieldParity | kFieldStopBits)},
         true,
         k9600n82,
         kAllFields},
        {"as found: start-up answers that end where the program began change nothing",
         kAsFound,
         {written(kBuiltIn, 0), kHold, written(k9600e71, 0), written(kBuiltIn, 0), released(0)},
         false,
         {},
         0},
        {"given: the port comes up with what was given and the fields asked on top",
         kGiven,
         {written(kBuiltIn, 0), kHold, written(k9600e71, 0), released(kFieldRate),
          written(LineFormat{96000, 7, Parity::Even, StopBits::Two}, kFieldStopBits)},
         true,
         LineFormat{96000, 8, Parity::None, StopBits::Two},
         kAllFields},
        {"given: before any answer, what was given", kGiven, {}, true, k115200n81, kAllFields},
        {"the program's: nothing before the first format", kProgram, {}, false, {}, 0},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        AskedSettings asked;
        asked.start = sequence.start;
        for (size_t i = 0; i < sequence.events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(apply(asked, sequence.events[i]), sequence.events[i].reaches);
        }
        LineFormat up{};
        uint8_t fields = 0;
        ASSERT_EQ(asked.upFormat(up, fields), sequence.up);
        if (sequence.up) {
            EXPECT_EQ(fields, sequence.upFields);
            // Only the fields given matter.
            EXPECT_EQ(withFields(LineFormat{}, up, fields), withFields(LineFormat{}, sequence.upFormat, fields));
        }
    }
}

// The device's own format, read back from the far side of a pty.
class TtyLineStart : public ::testing::Test {
protected:
    void open(const LineStart& start)
    {
        std::string error;
        line = TtyLine::open(pty.slavePath().c_str(), error, nullptr, start);
        ASSERT_NE(line, nullptr) << error;
    }
    DeviceTermios device()
    {
        DeviceTermios settings{};
        EXPECT_EQ(tty_ioctl::readTermios(pty.observer(), settings), 0);
        return settings;
    }
    // The pty as another program left it: 57600 bit/s, two stop bits.
    void setFound()
    {
        termios settings{};
        ASSERT_EQ(tcgetattr(pty.observer(), &settings), 0);
        cfsetspeed(&settings, B57600);
        settings.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(pty.observer(), TCSANOW, &settings), 0);
    }

    PtyPair pty;
    std::unique_ptr<TtyLine> line;
};

TEST_F(TtyLineStart, AsFoundTheRateAndStopBitsStayUntilAnAnswerChangesOne)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    ASSERT_NO_FATAL_FAILURE(open(kAsFound));
    EXPECT_EQ(device().outputSpeed, 57600u);
    EXPECT_EQ(device().localFlags & ICANON, 0u); // raw mode all the same
    line->applyFormat(kBuiltIn);
    EXPECT_EQ(device().outputSpeed, 57600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    line->applyFormat(k9600e71);
    EXPECT_EQ(device().outputSpeed, 9600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    line->applyFormat(k9600n82);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    line->applyFormat(LineFormat{96000, 8, Parity::None, StopBits::One});
    EXPECT_EQ(device().controlFlags & CSTOPB, 0u);
    EXPECT_EQ(device().outputSpeed, 9600u);
    // The settings found come back at the close.
    line->close();
    EXPECT_EQ(device().outputSpeed, 57600u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
}

TEST_F(TtyLineStart, GivenTheDeviceHoldsItFromTheOpen)
{
    ASSERT_NO_FATAL_FAILURE(setFound());
    ASSERT_NO_FATAL_FAILURE(open(kGiven));
    EXPECT_EQ(device().outputSpeed, 115200u);
    EXPECT_EQ(device().controlFlags & CBAUD, static_cast<uint32_t>(B115200));
    EXPECT_EQ(device().controlFlags & (CSIZE | PARENB | CSTOPB), static_cast<uint32_t>(CS8));
    line->applyFormat(kBuiltIn);
    EXPECT_EQ(device().outputSpeed, 115200u);
    line->applyFormat(LineFormat{3000, 7, Parity::Even, StopBits::Two});
    EXPECT_EQ(device().outputSpeed, 115200u);
    EXPECT_NE(device().controlFlags & CSTOPB, 0u);
    line->close();
    EXPECT_EQ(device().outputSpeed, 57600u);
}

TEST_F(TtyLineStart, ACharacterFormatGivenThatAPtyCannotKeepIsNoNews)
{
    // A pseudo-terminal keeps the rate and the stop bits, and forces 8 data
    // bits without parity: the open goes on.
    ASSERT_NO_FATAL_FAILURE(
        open(LineStart{LineStart::Format::Given, LineFormat{12000, 5, Parity::Odd, StopBits::Two}}));
    EXPECT_EQ(device().outputSpeed, 1200u);
    EXPECT_EQ(device().controlFlags & (CSIZE | PARENB | CSTOPB), static_cast<uint32_t>(CS8 | CSTOPB));
}

// A device that comes back gets the settings given, or keeps what it has,
// with the fields the answers changed on top.
TEST(TtyLineStartComingBack, GetsWhatWasGivenOrKeepsItsOwnWithTheFieldsAsked)
{
    struct Case {
        const char* name;
        LineStart start;
        uint32_t speed;      // the new device's, at 57600 bit/s
        uint32_t sizeParity; // CSIZE and PARENB
        bool twoStopBits;
    };
    const Case cases[] = {
        {"given", kGiven, 115200, CS8, true},
        {"as found", kAsFound, 57600, CS8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::robust::ScratchDir directory;
        ASSERT_FALSE(directory.path().empty());
        const std::string link = directory / "line";
        auto first = std::make_unique<PtyPair>();
        ASSERT_EQ(symlink(first->slavePath().c_str(), link.c_str()), 0);
        std::string error;
        std::unique_ptr<TtyLine> line = TtyLine::open(link.c_str(), error, nullptr, c.start);
        ASSERT_NE(line, nullptr) << error;
        line->applyFormat(kBuiltIn);
        line->applyFormat(LineFormat{3000, 7, Parity::Even, StopBits::Two}); // the stop bits alone

        first->closeAll();
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_TRUE(testing_pty::pumpUntil(*line, [&] { return !line->connected(); }));
        PtyPair second;
        termios found{};
        ASSERT_EQ(tcgetattr(second.observer(), &found), 0);
        cfsetspeed(&found, B57600);
        ASSERT_EQ(tcsetattr(second.observer(), TCSANOW, &found), 0);
        ASSERT_EQ(symlink(second.slavePath().c_str(), link.c_str()), 0);
        ASSERT_TRUE(testing_pty::pumpUntil(*line, [&] { return line->connected(); }));

        DeviceTermios settings{};
        ASSERT_EQ(tty_ioctl::readTermios(second.observer(), settings), 0);
        EXPECT_EQ(settings.outputSpeed, c.speed);
        EXPECT_EQ(settings.controlFlags & (CSIZE | PARENB), c.sizeParity);
        EXPECT_EQ((settings.controlFlags & CSTOPB) != 0, c.twoStopBits);
        line.reset();
    }
}

} // namespace
} // namespace tavlin
