// The loopback plug on a clock the test moves: how long a character is on
// the wire in each format, what it looks like at RxD, and what it does to
// a controller that does not read in time.
#include <gtest/gtest.h>

#include "platform/devices/clock.h"
#include "platform/devices/loopback_plug.h"
#include "platform/devices/usart2651.h"

namespace tavlin {
namespace {

struct TimingCase {
    const char* name;
    LineFormat format;
    uint64_t nanos; // bits per character * 1e9 / rate, rounded down
};

// Start bit + data bits + parity bit + stop bits, at the rate.
const TimingCase kTimings[] = {
    {"300 7E1: 10 bits", {3000, 7, Parity::Even, StopBits::One}, 33'333'333},
    {"9600 8N1: 10 bits", {96000, 8, Parity::None, StopBits::One}, 1'041'666},
    {"50 8O2: 12 bits", {500, 8, Parity::Odd, StopBits::Two}, 240'000'000},
    {"110 7E2: 11 bits", {1100, 7, Parity::Even, StopBits::Two}, 100'000'000},
    {"134.5 5N1.5: 7.5 bits", {1345, 5, Parity::None, StopBits::OneAndHalf}, 55'762'081},
    {"75 6O1.5: 9.5 bits", {750, 6, Parity::Odd, StopBits::OneAndHalf}, 126'666'666},
    {"2000 5E1: 8 bits", {20000, 5, Parity::Even, StopBits::One}, 4'000'000},
    {"7200 8E2: 12 bits", {72000, 8, Parity::Even, StopBits::Two}, 1'666'666},
};

TEST(LoopbackPlug, CharacterTimeCountsEveryBitAtTheRate)
{
    for (const TimingCase& c : kTimings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoopbackPlug::characterNanos(c.format), c.nanos);
    }
}

TEST(LoopbackPlug, ACharacterStandsAtRxdExactlyOneCharacterTimeAfterItWasSent)
{
    for (const TimingCase& c : kTimings) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        clock.advanceTo(1'000);
        LoopbackPlug plug(clock);
        plug.applyFormat(c.format);
        ASSERT_TRUE(plug.readyToSend());
        plug.send('A');

        uint64_t at = 0;
        ASSERT_TRUE(plug.nextEvent(at));
        EXPECT_EQ(at, 1'000 + c.nanos);

        RxChar received{};
        clock.advanceTo(1'000 + c.nanos - 1);
        EXPECT_FALSE(plug.readyToSend());
        EXPECT_FALSE(plug.receive(received, false));

        clock.advanceTo(1'000 + c.nanos);
        EXPECT_TRUE(plug.readyToSend());
        ASSERT_TRUE(plug.receive(received, false));
        EXPECT_EQ(received.byte, 'A' & ((1u << c.format.dataBits) - 1u));
        EXPECT_EQ(received.errors, 0);
        EXPECT_FALSE(plug.receive(received, false));
        EXPECT_FALSE(plug.nextEvent(at));
    }
}

TEST(LoopbackPlug, CharactersAreMaskedToTheDataBits)
{
    struct Case {
        uint8_t dataBits;
        uint8_t sent;
        uint8_t received;
    };
    const Case cases[] = {{5, 0xFF, 0x1F}, {6, 0xFF, 0x3F}, {7, 0xFF, 0x7F}, {8, 0xFF, 0xFF}, {7, 'a', 'a'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dataBits));
        ManualClock clock;
        LoopbackPlug plug(clock);
        const LineFormat format{96000, c.dataBits, Parity::None, StopBits::One};
        plug.applyFormat(format);
        plug.send(c.sent);
        clock.advanceBy(LoopbackPlug::characterNanos(format));
        RxChar received{};
        ASSERT_TRUE(plug.receive(received, true)); // a wire cannot wait for room
        EXPECT_EQ(received.byte, c.received);
    }
}

// With the receiver off nobody takes what has arrived; only what is still
// on the wire is a change to come.
TEST(LoopbackPlug, ArrivedCharacterNobodyTakesIsNoFurtherEvent)
{
    ManualClock clock;
    LoopbackPlug plug(clock);
    const LineFormat format{96000, 8, Parity::None, StopBits::One};
    const uint64_t character = LoopbackPlug::characterNanos(format);
    plug.applyFormat(format);
    plug.send('a');
    clock.advanceTo(character);
    plug.send('b');
    uint64_t at = 0;
    ASSERT_TRUE(plug.nextEvent(at));
    EXPECT_EQ(at, 2 * character);
    clock.advanceTo(2 * character);
    EXPECT_FALSE(plug.nextEvent(at));

    RxChar received{};
    ASSERT_TRUE(plug.receive(received, false));
    EXPECT_EQ(received.byte, 'a');
    ASSERT_TRUE(plug.receive(received, false));
    EXPECT_EQ(received.byte, 'b');
}

TEST(LoopbackPlug, ControlLinesAreTakenAndReported)
{
    ManualClock clock;
    LoopbackPlug plug(clock);
    EXPECT_TRUE(plug.applyControl(ControlLines{true, true, true, false}));
    EXPECT_EQ(plug.control(), (ControlLines{true, true, true, false}));
}

// Wired to the controller: mode register 2 brings the format to the plug, a
// character written comes back one character time later, and two sent
// back to back without a read overrun the receiver.
struct PluggedController : ::testing::Test {
    ManualClock clock;
    LoopbackPlug plug{clock};
    Usart2651 usart{plug};
    static constexpr uint64_t k300Baud7E1 = 33'333'333;

    void SetUp() override
    {
        usart.write(Usart2651::kMode, 0x79);
        usart.write(Usart2651::kMode, 0x35);
        usart.write(Usart2651::kCommand, 0x27);
    }
};

TEST_F(PluggedController, FormatFromTheModeRegisters)
{
    EXPECT_EQ(plug.format(), (LineFormat{3000, 7, Parity::Even, StopBits::One}));
    EXPECT_EQ(plug.control(), (ControlLines{true, true, true, true}));
}

TEST_F(PluggedController, WrittenCharacterComesBackAfterOneCharacterTime)
{
    usart.write(Usart2651::kTransmit, 'x');
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x01); // holding register free again at once
    clock.advanceTo(k300Baud7E1 - 1);
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x01);
    clock.advanceTo(k300Baud7E1);
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x03);
    EXPECT_EQ(usart.read(Usart2651::kData), 'x');
}

TEST_F(PluggedController, SecondCharacterWaitsInTheHoldingRegisterWhileTheFirstIsOnTheWire)
{
    usart.write(Usart2651::kTransmit, 'a');
    usart.write(Usart2651::kTransmit, 'b');
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
    uint64_t at = 0;
    ASSERT_TRUE(plug.nextEvent(at));
    EXPECT_EQ(at, k300Baud7E1);

    clock.advanceTo(k300Baud7E1);
    // 'a' has arrived and 'b' has left the holding register for the wire.
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x03);
    ASSERT_TRUE(plug.nextEvent(at));
    EXPECT_EQ(at, 2 * k300Baud7E1);

    clock.advanceTo(2 * k300Baud7E1);
    // 'b' came before 'a' was read: overrun, and 'b' is what stands there.
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x13);
    EXPECT_EQ(usart.read(Usart2651::kData), 'b');
}

TEST_F(PluggedController, NewFormatChangesTheNextCharacterTime)
{
    usart.read(Usart2651::kCommandReadBack); // mode pointer back to register 1
    usart.write(Usart2651::kMode, 0x4D);     // 8N1
    usart.write(Usart2651::kMode, 0x3E);     // 9600
    usart.write(Usart2651::kTransmit, 'z');
    clock.advanceTo(1'041'666);
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x03);
    EXPECT_EQ(usart.read(Usart2651::kData), 'z');
}

} // namespace
} // namespace tavlin
