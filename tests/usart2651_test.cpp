// The 2651 model on its own, wired to a scripted far side: the mode
// register pointer, the command register and its error reset, the receive
// side with its held error flags and overrun, TxRDY, and the enables.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/devices/usart2651.h"
#include "platform/software/recorders.h"
#include "tests/support/holding_wire.h"

namespace tavlin {
namespace {

// Short names for the status bits. The tests mostly compare the whole status byte with them, so a
// bit that is set unexpectedly fails a test just as a missing one does.
constexpr uint8_t kTxRdy = Usart2651::kTxReady;
constexpr uint8_t kRxRdy = Usart2651::kRxReady;
constexpr uint8_t kParity = Usart2651::kParityError;
constexpr uint8_t kOverrun = Usart2651::kOverrun;
constexpr uint8_t kFraming = Usart2651::kFramingError;

// Transmitter, receiver, DTR and RTS on, as the program switches the line on.
constexpr uint8_t kLineOn = Usart2651::kCommandLineOn;

// The wire is declared before the controller because members are built in declaration order and
// the controller is constructed with the wire. A fresh model has command 0x00, so tests that move
// characters first call lineOn().
struct Usart : ::testing::Test {
    LineScript wire;
    Usart2651 usart{wire};

    void lineOn() { usart.write(Usart2651::kCommand, kLineOn); }
};

// Both mode registers share one port. The first write goes to register 1 and the second to
// register 2, and the pointer then returns to register 1, so the order of the writes decides what
// each byte means.
TEST_F(Usart, ModePointerAlternatesBetweenTheTwoModeRegisters)
{
    usart.write(Usart2651::kMode, 0x79);
    EXPECT_TRUE(usart.modePointerAtRegister2());
    usart.write(Usart2651::kMode, 0x35);
    EXPECT_FALSE(usart.modePointerAtRegister2());
    // A second pair without a reset in between overwrites both registers, which shows that the
    // pointer really came back to register 1 after the first pair.
    usart.write(Usart2651::kMode, 0xDE);
    usart.write(Usart2651::kMode, 0x3E);

    EXPECT_EQ(usart.modeRegister1(), 0xDE);
    EXPECT_EQ(usart.modeRegister2(), 0x3E);
    // The format reaches the wire once per pair, when register 2 is written.
    const std::vector<LineFormat> expected = {
        {3000, 7, Parity::Even, StopBits::One},
        {96000, 8, Parity::Odd, StopBits::Two},
    };
    EXPECT_EQ(wire.formats(), expected);
}

// Reading the command back has a side effect: it puts the mode pointer at register 1 whatever was
// written before. A caller can use it to start a mode pair from a known place.
TEST_F(Usart, CommandReadBackResetsTheModePointer)
{
    usart.write(Usart2651::kMode, 0x79); // pointer now at register 2
    EXPECT_EQ(usart.read(Usart2651::kCommandReadBack), 0x00);
    EXPECT_FALSE(usart.modePointerAtRegister2());
    usart.write(Usart2651::kMode, 0x4E); // so this is register 1 again
    EXPECT_EQ(usart.modeRegister1(), 0x4E);
    EXPECT_TRUE(usart.modePointerAtRegister2());
    // Both mode writes landed in register 1, so no pair was completed and the wire was told of no
    // format.
    EXPECT_TRUE(wire.formats().empty());
}

// The wire keeps a record for each command write, so six writes must give six entries, repeats
// included. 0x37 is 0x27 with the reset bit 0x10 added, and that bit drives no pin, so the first
// two entries are equal.
TEST_F(Usart, CommandWritesReachThePinsEveryTimeAndReadBackWithoutTheResetStrobe)
{
    usart.write(Usart2651::kCommand, 0x27);
    usart.write(Usart2651::kCommand, 0x37); // error reset: a strobe, not stored
    usart.write(Usart2651::kCommand, 0x07); // RTS off
    usart.write(Usart2651::kCommand, 0x07); // the same again still reaches the pins
    usart.write(Usart2651::kCommand, 0xC0); // bits 6-7 stored only
    usart.write(Usart2651::kCommand, 0x00);

    EXPECT_EQ(usart.read(Usart2651::kCommandReadBack), 0x00);
    const std::vector<ControlLines> expected = {
        {true, true, true, true},  {true, true, true, true},     {true, true, true, false},
        {true, true, true, false}, {false, false, false, false}, {false, false, false, false},
    };
    EXPECT_EQ(wire.controls(), expected);
}

// 0xC7 has bits 6 and 7 set, which drive no pin but must still read back. None of these values
// contains the reset bit 0x10, since that one is not stored.
TEST_F(Usart, CommandReadBackGivesWhatWasWritten)
{
    for (const uint8_t command : {0x27, 0x07, 0x25, 0xC7, 0x00}) {
        SCOPED_TRACE(command);
        usart.write(Usart2651::kCommand, command);
        EXPECT_EQ(usart.read(Usart2651::kCommandReadBack), command);
        EXPECT_EQ(usart.command(), command);
    }
}

// No service() call is needed between the reads: once 'A' has been taken, the next status read
// already shows 'B' as ready.
TEST_F(Usart, ReadingDataTakesTheCharacterAndTheNextOneMovesUp)
{
    lineOn();
    wire.offer("AB");
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy | kRxRdy);
    EXPECT_EQ(usart.read(Usart2651::kData), 'A');
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy | kRxRdy);
    EXPECT_EQ(usart.read(Usart2651::kData), 'B');
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
    EXPECT_EQ(wire.stillOffered(), 0u);
}

// Each error that comes with a character sets its flag; the flag stays
// through reads and through commands without the reset bit.
TEST_F(Usart, ErrorFlagsAreHeldUntilAnErrorReset)
{
    // The error bits that travel with a character and the bits of the status register are separate
    // sets of constants, so each case gives both sides of the translation.
    struct Case {
        uint8_t wireErrors;
        uint8_t statusBit;
    };
    const Case cases[] = {
        {kRxParityError, kParity},
        {kRxFramingError, kFraming},
        {kRxOverrun, kOverrun},
        {kRxParityError | kRxFramingError | kRxOverrun, kParity | kFraming | kOverrun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusBit);
        // Each case gets its own wire and model, because a flag held over from the case before
        // would show in the first status read.
        LineScript far;
        Usart2651 model(far);
        model.write(Usart2651::kCommand, kLineOn);
        far.offer(RxChar{'Q', c.wireErrors});

        EXPECT_EQ(model.read(Usart2651::kStatus), kTxRdy | kRxRdy | c.statusBit);
        EXPECT_EQ(model.read(Usart2651::kData), 'Q');
        EXPECT_EQ(model.read(Usart2651::kStatus), kTxRdy | c.statusBit);
        // Switching the line on again without the reset bit must leave the flag standing.
        model.write(Usart2651::kCommand, kLineOn);
        EXPECT_EQ(model.read(Usart2651::kStatus), kTxRdy | c.statusBit);
        // The reset bit clears the flags but is dropped from the stored command, so command()
        // gives plain kLineOn afterwards.
        model.write(Usart2651::kCommand, kLineOn | Usart2651::kResetErrors);
        EXPECT_EQ(model.read(Usart2651::kStatus), kTxRdy);
        EXPECT_EQ(model.command(), kLineOn);
    }
}

// characterArrives() puts a character straight at RxD without asking whether there is room, unlike
// characters offered through the wire. The newer character wins, and the overrun flag outlives the
// data read because reading data resets no error.
TEST_F(Usart, ACharacterArrivingBeforeTheLastWasReadOverrunsAndReplacesIt)
{
    lineOn();
    usart.characterArrives(RxChar{'A', 0});
    EXPECT_EQ(usart.peekStatus(), kTxRdy | kRxRdy);
    usart.characterArrives(RxChar{'B', 0});
    EXPECT_EQ(usart.peekStatus(), kTxRdy | kRxRdy | kOverrun);
    EXPECT_EQ(usart.read(Usart2651::kData), 'B');
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy | kOverrun);
}

// The second service() finds 'X' still unread and leaves 'Y' and 'Z' on the wire, hence two still
// offered and no overrun flag.
TEST_F(Usart, AScriptedFarSideWaitsForRoomAndNeverOverruns)
{
    lineOn();
    wire.offer("XYZ");
    usart.service();
    usart.service();
    EXPECT_EQ(usart.peekStatus(), kTxRdy | kRxRdy);
    EXPECT_EQ(wire.stillOffered(), 2u);
}

// The other bits of 0xFF are masked off, so RxRDY stays clear. TxRDY shows although the line was
// never switched on: it stands for an empty transmitter, not an enabled one.
TEST_F(Usart, RaisedErrorsShowWithoutACharacter)
{
    usart.raiseErrors(0xFF); // only the three error bits take
    EXPECT_EQ(usart.peekStatus(), kTxRdy | kParity | kOverrun | kFraming);
}

// A hold is counted down by status reads and not by peeks. After five peeks the hold of 2 is still
// whole: two reads give 0x00 and the third shows TxRDY.
TEST_F(Usart, PeekStatusHasNoSideEffects)
{
    lineOn();
    usart.holdTransmitter(2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(usart.peekStatus(), 0x00);
    }
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
}

TEST_F(Usart, TransmittedCharacterGoesOutAtOnceWhenTheWireIsReady)
{
    lineOn();
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
    usart.write(Usart2651::kTransmit, 'h');
    usart.write(Usart2651::kTransmit, 'i');
    EXPECT_EQ(wire.sent(), "hi");
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
}

TEST_F(Usart, HeldTransmitterKeepsTxRdyClearForTheGivenStatusReadsAndSendsNothing)
{
    lineOn();
    usart.holdTransmitter(3);
    // A hold with a finite count ends through status reads alone, so the model reports that it
    // will change without outside help.
    EXPECT_TRUE(usart.changesByItself());
    usart.write(Usart2651::kTransmit, 'q');
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
        EXPECT_EQ(wire.sent(), "");
        // Until the next read shows TxRDY the model is still on the move.
        EXPECT_TRUE(usart.changesByItself());
    }
    // The hold is over: the waiting character leaves before the status shows.
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
    EXPECT_EQ(wire.sent(), "q");
    EXPECT_FALSE(usart.changesByItself());
}

// Status reads do not wear this hold down, so changesByItself() is false from the start, and it
// takes another holdTransmitter() call to end it. The hundred reads stand in for a long wait.
TEST_F(Usart, TransmitterHeldForeverDoesNotChangeByItself)
{
    lineOn();
    usart.holdTransmitter(Usart2651::kHoldForever);
    EXPECT_FALSE(usart.changesByItself());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
    }
    usart.holdTransmitter(0);
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
}

TEST_F(Usart, DisabledTransmitterKeepsTheCharacterUntilEnabled)
{
    // 0x26 is the line-on command 0x27 without bit 0, the transmitter enable. The character then
    // stays in the holding register, and that full register is what keeps TxRDY clear.
    usart.write(Usart2651::kCommand, 0x26); // receiver, DTR, RTS; no transmitter
    usart.write(Usart2651::kTransmit, 'k');
    EXPECT_EQ(usart.read(Usart2651::kStatus), 0x00);
    EXPECT_TRUE(usart.transmitHoldingFull());
    EXPECT_EQ(wire.sent(), "");
    lineOn();
    // The character leaves during the command write itself, before the status is read again.
    EXPECT_EQ(wire.sent(), "k");
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
}

TEST_F(Usart, DisabledReceiverTakesNothingFromTheWire)
{
    wire.offer("r");
    // 0x23 is 0x27 without bit 2, the receiver enable. The character is not lost: it stays on the
    // wire and is taken once the receiver is on.
    usart.write(Usart2651::kCommand, 0x23); // transmitter, DTR, RTS; no receiver
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
    EXPECT_EQ(wire.stillOffered(), 1u);
    lineOn();
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy | kRxRdy);
    EXPECT_EQ(usart.read(Usart2651::kData), 'r');
}

// The same controller on a different wire, one that also counts in given the characters it has
// handed over. Inside namespace tavlin, plain testing:: means the program's own test support,
// which is why the googletest names need the leading colons.
struct HoldingUsart : ::testing::Test {
    testing::HoldingWire wire;
    Usart2651 usart{wire};

    void offer(const std::string& bytes) { wire.offer(bytes); }
    // Status and data as the receive road reads them, until RxRDY is clear.
    std::string readAll()
    {
        // The status is read before each data read, and the loop stops at the first one without
        // RxRDY. With the receiver off and nothing at RxD, the result is therefore empty.
        std::string got;
        while ((usart.read(Usart2651::kStatus) & kRxRdy) != 0) {
            got.push_back(static_cast<char>(usart.read(Usart2651::kData)));
        }
        return got;
    }
};

TEST_F(HoldingUsart, CharactersArriveOneAtATimeInOrderWithoutOverrun)
{
    usart.write(Usart2651::kCommand, kLineOn);
    std::string text;
    // 778 characters, more than a one-byte count or index could hold. As 256 is not a multiple of
    // 26, a block of 256 lost or repeated would also break the run of letters.
    for (size_t i = 0; i < 3 * 256 + 10; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    offer(text);
    EXPECT_EQ(readAll(), text);
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy); // no error flag
    // Each taken once, and the wire never asked while the receiver was full.
    EXPECT_EQ(wire.given, text.size());
}

TEST_F(HoldingUsart, ErrorsShowWithTheirCharacter)
{
    usart.write(Usart2651::kCommand, kLineOn);
    offer("ab");
    wire.offered.push_back(RxChar{'c', kRxParityError});
    wire.offered.push_back(RxChar{'d', kRxOverrun});
    // A zero character with a framing error must be passed on like another character, not taken
    // for the end of the input.
    wire.offered.push_back(RxChar{0, kRxFramingError});
    offer("e");
    std::vector<uint8_t> statuses;
    std::string got;
    while ((usart.read(Usart2651::kStatus) & kRxRdy) != 0) {
        // A second status read for the same character; it gives the same value as the one in the
        // loop condition, since reading the status takes no character and clears no flag.
        statuses.push_back(usart.read(Usart2651::kStatus));
        got.push_back(static_cast<char>(usart.read(Usart2651::kData)));
    }
    // The length is given because the text holds a zero byte, at which a plain string literal
    // would be cut off.
    EXPECT_EQ(got, std::string("abcd\0e", 6));
    const uint8_t ready = kTxRdy | kRxRdy;
    // No error reset is sent, so the flags pile up. The last entry belongs to 'e', which came
    // without an error yet still shows all three.
    const std::vector<uint8_t> expected = {ready,
                                           ready,
                                           ready | kParity,
                                           ready | kParity | kOverrun,
                                           ready | kParity | kOverrun | kFraming,
                                           ready | kParity | kOverrun | kFraming};
    EXPECT_EQ(statuses, expected);
}

// A character already at RxD can still be read after the receiver goes off. The ones behind it
// stay on the wire, in order, until it is on again.
TEST_F(HoldingUsart, CharactersHeldWhileTheReceiverIsOffGoOnWhenItIsOnAgain)
{
    usart.write(Usart2651::kCommand, kLineOn);
    offer("xyz");
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy | kRxRdy);
    usart.write(Usart2651::kCommand, 0x23); // the receiver off
    EXPECT_EQ(usart.read(Usart2651::kData), 'x');
    EXPECT_EQ(usart.read(Usart2651::kStatus), kTxRdy);
    usart.write(Usart2651::kCommand, kLineOn);
    EXPECT_EQ(readAll(), "yz");
}

TEST_F(Usart, UndecodedPortsReadAllOnesAndIgnoreWrites)
{
    lineOn();
    for (const uint8_t offset : {2, 5}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(usart.read(offset), 0xFF);
        usart.write(offset, 0x00);
    }
    // Write-only ports give nothing back either; read-only ones take nothing.
    for (const uint8_t offset : {4, 6, 7}) {
        EXPECT_EQ(usart.read(offset), 0xFF);
    }
    // The receive data and transmit ports have different offsets, so a write to the data port must
    // send nothing. The checks below show that the command, the wire and the mode pointer are
    // untouched as well.
    usart.write(Usart2651::kData, 'x');
    usart.write(Usart2651::kStatus, 0x00);
    usart.write(Usart2651::kCommandReadBack, 0x00);
    EXPECT_EQ(usart.command(), kLineOn);
    EXPECT_EQ(wire.sent(), "");
    EXPECT_FALSE(usart.modePointerAtRegister2());
}

// Rates are kept in tenths of a baud so that 134.5 can be a whole number, 1345.
struct FormatCase {
    uint8_t mode1;
    uint8_t mode2;
    LineFormat format;
};

// googletest finds this by argument lookup when it prints a parameter, so it must stay in the
// namespace of FormatCase. The casts to int keep the bytes from printing as characters, and
// std::dec puts the shared stream back to decimal.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << "mode 1 0x" << std::hex << int(c.mode1) << ", mode 2 0x" << int(c.mode2) << std::dec;
}

class UsartFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(UsartFormat, ModeRegistersBecomeALineFormat)
{
    EXPECT_EQ(Usart2651::formatOf(GetParam().mode1, GetParam().mode2), GetParam().format);
}

// Mode 1 worked through for 0x79, binary 01 11 10 01: bits 7-6 give one stop bit, bit 5 even
// parity, bit 4 parity enabled, bits 3-2 seven data bits. In 0x6D bit 5 is set but bit 4 is clear,
// so the parity is None.
INSTANTIATE_TEST_SUITE_P(Formats, UsartFormat,
                         ::testing::Values(FormatCase{0x79, 0x35, {3000, 7, Parity::Even, StopBits::One}},
                                           FormatCase{0x41, 0x30, {500, 5, Parity::None, StopBits::One}},
                                           FormatCase{0x45, 0x31, {750, 6, Parity::None, StopBits::One}},
                                           FormatCase{0x9D, 0x33, {1345, 8, Parity::Odd, StopBits::OneAndHalf}},
                                           FormatCase{0xF9, 0x32, {1100, 7, Parity::Even, StopBits::Two}},
                                           // Parity type without parity enable counts for nothing.
                                           FormatCase{0x6D, 0x3E, {96000, 8, Parity::None, StopBits::One}},
                                           // Only the low four bits of register 2 pick the rate.
                                           FormatCase{0x4D, 0x0C, {48000, 8, Parity::None, StopBits::One}}));

TEST(UsartRates, EveryRateCodeTheProgramWritesPicksItsRate)
{
    // The index is the rate code: 5 gives 3000, which is 300 baud, and 14 gives 96000, which is
    // 9600 baud. Code 15 is not covered here.
    const uint32_t expected[15] = {500,   750,   1100,  1345,  1500,  3000,  6000, 12000,
                                   18000, 20000, 24000, 36000, 48000, 72000, 96000};
    for (uint8_t code = 0; code < 15; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Usart2651::formatOf(0x79, static_cast<uint8_t>(0x30 | code)).rateTenths, expected[code]);
    }
}

// The pins stand in the order transmitter, receiver, DTR, RTS, and each is first tried alone so
// that two swapped bits would show. 0xD8 is the complement of 0x27: all the bits that drive no
// pin, the reset strobe among them.
TEST(UsartControl, CommandBitsBecomePins)
{
    EXPECT_EQ(Usart2651::controlOf(0x27), (ControlLines{true, true, true, true}));
    EXPECT_EQ(Usart2651::controlOf(0x01), (ControlLines{true, false, false, false}));
    EXPECT_EQ(Usart2651::controlOf(0x04), (ControlLines{false, true, false, false}));
    EXPECT_EQ(Usart2651::controlOf(0x02), (ControlLines{false, false, true, false}));
    EXPECT_EQ(Usart2651::controlOf(0x20), (ControlLines{false, false, false, true}));
    EXPECT_EQ(Usart2651::controlOf(0xD8), (ControlLines{false, false, false, false}));
}

} // namespace
} // namespace tavlin
