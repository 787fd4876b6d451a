// The terminal loop on the software machine: start-up, the receive road,
// receive errors, typed keys, waiting for the transmitter and exit.
#include <gtest/gtest.h>

#include "platform/usart2651_registers.h"
#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

constexpr uint8_t kStatusTxRdy = Usart2651Registers::kTxReady;
constexpr uint8_t kStatusRxRdy = Usart2651Registers::kRxReady;
constexpr uint8_t kStatusParity = Usart2651Registers::kParityError;
constexpr uint8_t kStatusOverrun = Usart2651Registers::kOverrun;
constexpr uint8_t kStatusFraming = Usart2651Registers::kFramingError;

uint16_t at(uint16_t base, uint8_t offset)
{
    return static_cast<uint16_t>(base + offset);
}

MachineEvent onScreen(const std::string& bytes)
{
    return {MachineEvent::Screen, bytes};
}
MachineEvent onLine(const std::string& bytes)
{
    return {MachineEvent::Transmit, bytes};
}
const MachineEvent kFlush{MachineEvent::Flush, ""};

// Answers an on/off prompt and forgets what it showed.
void answer(Scenario& s, uint8_t functionKey, char choice)
{
    s.key(functionKey).key(static_cast<uint8_t>(choice)).clearRecords();
}

class BothPrograms : public ::testing::TestWithParam<uint16_t> {};

// What waits in the controller before the program starts, and what the
// start-up and the first passes make of it.
struct StartCase {
    const char* name;
    const char* waiting;  // characters at the far side, the first at RxD at once
    uint8_t errorsBefore; // status error flags already set
};

TEST_P(BothPrograms, StartUpProgramsTheLineDiscardsOneCharacterAndShowsHelp)
{
    const uint16_t base = GetParam();
    const uint16_t status = at(base, 1);
    const uint16_t data = at(base, 0);
    const uint16_t command = at(base, 3);
    const uint16_t commandOut = at(base, 7);

    struct Expect {
        StartCase given;
        PortLog ports;
        std::string afterHelp;
    };
    const Expect cases[] = {
        {{"nothing waits", "", 0}, accesses({initWrites(base, 0x79, 5), {portIn(status, 0x01)}, loopWait(base)}), ""},
        {{"one character waits", "Q", 0},
         accesses({initWrites(base, 0x79, 5), {portIn(status, 0x03), portIn(data, 'Q')}, loopWait(base)}),
         ""},
        // Only one character is dropped; the next one is received as usual.
        {{"two characters wait", "QR", 0},
         accesses({initWrites(base, 0x79, 5),
                   {portIn(status, 0x03), portIn(data, 'Q'), portIn(status, 0x03), portIn(data, 'R')},
                   loopWait(base)}),
         HALF + "R"},
        // Start-up resets no error flag, so the first pass turns it into DEL.
        {{"a parity error is pending", "", kStatusParity},
         accesses({initWrites(base, 0x79, 5),
                   {portIn(status, 0x09), portIn(status, 0x09), portIn(data, 0x00), portIn(command, 0x27),
                    portOut(commandOut, 0x37)},
                   loopWait(base)}),
         HALF + DEL},
        {{"a framing error with its character", "Q", kStatusFraming},
         accesses({initWrites(base, 0x79, 5),
                   {portIn(status, 0x23), portIn(data, 'Q'), portIn(status, 0x21), portIn(data, 'Q'),
                    portIn(command, 0x27), portOut(commandOut, 0x37)},
                   loopWait(base)}),
         HALF + DEL},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.given.name);
        Scenario s(base);
        s.machine.controller.raiseErrors(c.given.errorsBefore);
        s.lineSends(c.given.waiting);
        s.start();

        EXPECT_EQ(s.machine.ports, c.ports);
        EXPECT_EQ(s.screen(), helpScreen(base) + c.afterHelp);
        // The type-ahead goes first; the help is one message and the first
        // thing on the screen.
        ASSERT_FALSE(s.events().empty());
        EXPECT_EQ(s.events().front(), kFlush);
        ASSERT_FALSE(s.machine.screen.writes().empty());
        EXPECT_EQ(s.machine.screen.writes().front().service, ConsoleService::DisplayString);
        EXPECT_EQ(s.machine.screen.writes().front().bytes.substr(0, helpScreen(base).size()), helpScreen(base));
        EXPECT_EQ(s.sent(), "");
        EXPECT_EQ(s.waiting(), Wait::MainLoop);
        EXPECT_EQ(s.machine.controller.command(), 0x27);
        EXPECT_EQ(s.machine.controller.peekStatus(), kStatusTxRdy);
    }
}

TEST_P(BothPrograms, TypeAheadAtStartIsDiscardedBeforeTheHelp)
{
    const uint16_t base = GetParam();
    Scenario s(base);
    s.type("ab\r");
    s.press(F(1));
    s.start();

    EXPECT_EQ(s.events(), (EventLog{kFlush, onScreen(helpScreen(base))}));
    EXPECT_EQ(s.machine.keys.waiting(), 0u);
    EXPECT_EQ(s.sent(), "");
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.machine.ports, accesses({initWrites(base, 0x79, 5), {portIn(at(base, 1), 0x01)}, loopWait(base)}));
}

TEST_P(BothPrograms, StateAtStartIsTheBuiltInOne)
{
    Scenario s(GetParam());
    s.start();
    EXPECT_EQ(s.state(), (ProgramState{0, false, 0, 0, 1, 0x79, 5, 'F'}));
    EXPECT_EQ(s.machine.line.formats(), (std::vector<LineFormat>{{3000, 7, Parity::Even, StopBits::One}}));
    EXPECT_EQ(s.machine.line.controls(), (std::vector<ControlLines>{{true, true, true, true}}));
}

// ESC leaves at once: full intensity if needed, command 0x00 as the one
// write, the type-ahead flushed, status 0. ESC itself goes nowhere.
TEST_P(BothPrograms, EscEndsWithFullIntensityCommandOffFlushAndStatusZero)
{
    const uint16_t base = GetParam();
    struct Case {
        const char* name;
        void (*before)(Scenario&);
        std::string screen;
    };
    const Case cases[] = {
        {"right after start, at full intensity", [](Scenario&) {}, ""},
        {"after received text, at half intensity", [](Scenario& s) { s.lineSends("A").run(); }, FULL},
        {"after a function key", [](Scenario& s) { s.key(F(8)); }, FULL},
        {"after a typed key shown locally",
         [](Scenario& s) {
             answer(s, F(10), '1');
             s.key('k');
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s(base);
        s.start();
        c.before(s);
        s.clearRecords();
        s.press(kEscKey).type("zz").run(); // keys behind ESC are flushed at exit

        EXPECT_TRUE(s.machine.ended());
        EXPECT_EQ(s.machine.exitStatus(), 0);
        EXPECT_EQ(s.screen(), c.screen);
        EXPECT_EQ(s.sent(), "");
        EXPECT_EQ(s.machine.ports, accesses({keyTaken(kEscKey), {portOut(at(base, 7), 0x00)}}));
        EXPECT_EQ(s.machine.controller.command(), 0x00);
        EXPECT_EQ(s.machine.line.controls().back(), (ControlLines{false, false, false, false}));
        EXPECT_EQ(s.machine.keys.waiting(), 0u);
        EXPECT_EQ(s.machine.typeAheadFlushes, 2);
        EXPECT_EQ(s.events().back(), kFlush);
        EXPECT_EQ(s.state().intensity, 'F');
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, BothPrograms, ::testing::Values(0x60, 0x70),
                         [](const ::testing::TestParamInfo<uint16_t>& base) {
                             return base.param == 0x60 ? "tavlin60" : "tavlin70";
                         });

TEST(TerminalLoop, WorkedExampleAbThenF1ThenC)
{
    Scenario s;
    s.start().clearRecords();
    s.lineSends("AB").run().key(F(1)).lineSends("C").run();
    EXPECT_EQ(s.screen(), bytes({HALF, "AB", FULL, kOpened, HALF, "C"}));
    EXPECT_EQ(s.buffer(), "C");
}

TEST(TerminalLoop, ReceivedStreamShowsAtHalfIntensityWithOneSwitchInFront)
{
    Scenario s;
    s.start().clearRecords();
    const std::string text = "login: \x1BG4guest\x1BG0\r\n\t$ \x07\x7F\x80\xFF";
    s.lineSends(text).run();
    s.lineSends("more").run();

    // Every byte reaches the screen as it came, each CR followed by its LF.
    EXPECT_EQ(s.screen(), bytes({HALF, "login: \x1BG4guest\x1BG0\r\n\n\t$ \x07\x7F\x80\xFF", "more"}));
    EXPECT_EQ(s.machine.screen.writes(), (std::vector<ConsoleWrite>{{ConsoleService::DisplayString, HALF},
                                                                    {ConsoleService::PutByte, s.screen().substr(2)}}));
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.state().intensity, 'H');
}

// The receive road: each character (and the LF after a CR) is stored,
// shown, then echoed before the next one is looked at.
TEST(TerminalLoop, ReceiveRoadOrders)
{
    struct Case {
        const char* name;
        bool echo;
        bool autoLineFeed;
        bool bufferOpen;
        std::string received;
        EventLog events;
        std::string stored;
    };
    // clang-format off
    const Case cases[] = {
        {"CR with echo and automatic LF", true, true, true, CR,
         {onScreen(CR), onLine(CR), onScreen(LF), onLine(LF)}, CR + LF},
        {"LF gets no second LF", true, true, true, LF, {onScreen(LF), onLine(LF)}, LF},
        {"CR with automatic LF off", true, false, true, CR, {onScreen(CR), onLine(CR)}, CR},
        {"CR LF from the line gets one LF more", false, true, true, CR + LF, {onScreen(CR + LF + LF)}, CR + LF + LF},
        {"text echoed byte by byte", true, true, false, "ab",
         {onScreen("a"), onLine("a"), onScreen("b"), onLine("b")}, ""},
        {"echo off sends nothing", false, true, false, "a\rb", {onScreen("a\r\nb")}, ""},
        {"SUB on a closed buffer stays SUB", true, true, false, SUB, {onScreen(SUB), onLine(SUB)}, ""},
        {"SUB on an open buffer becomes Z", true, true, true, SUB,
         {onScreen(kNoControlZ + "Z"), onLine("Z")}, "Z"},
        {"remote escape sequence passes unchanged", true, false, false, ESC + "(x",
         {onScreen(ESC), onLine(ESC), onScreen("("), onLine("("), onScreen("x"), onLine("x")}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.start();
        if (c.echo) {
            answer(s, F(9), '1');
        }
        if (!c.autoLineFeed) {
            answer(s, F(11), '0');
        }
        if (c.bufferOpen) {
            s.key(F(1));
        }
        s.key(F(8)).clearRecords(); // at half intensity, as after any function key

        s.lineSends(c.received).run();

        EXPECT_EQ(s.events(), c.events);
        EXPECT_EQ(s.buffer(), c.stored);
        EXPECT_EQ(s.state().intensity, 'H');
        EXPECT_EQ(s.waiting(), Wait::MainLoop);
    }
}

// Stopped in the echo of a CR: the CR is stored and shown, its LF not yet.
TEST(TerminalLoop, CrIsStoredAndShownBeforeItsEchoAndItsLfFollowsTheEcho)
{
    Scenario s;
    s.start();
    answer(s, F(9), '1');
    s.key(F(1)).clearRecords();
    s.machine.controller.holdTransmitter(Usart2651::kHoldForever);
    s.lineSends(CR).run();

    EXPECT_EQ(s.waiting(), Wait::Transmit);
    EXPECT_EQ(s.buffer(), CR);
    EXPECT_EQ(s.screen(), CR);
    EXPECT_EQ(s.sent(), "");

    s.machine.controller.holdTransmitter(0);
    s.run();
    EXPECT_EQ(s.buffer(), CR + LF);
    EXPECT_EQ(s.events(), (EventLog{onScreen(CR), onLine(CR), onScreen(LF), onLine(LF)}));
}

// Every error bit, with or without a character, becomes one DEL: the data
// register is read all the same, and the command goes back as read OR 0x10.
TEST(TerminalLoop, ReceiveErrorsBecomeOneDel)
{
    constexpr uint16_t base = 0x60;
    constexpr uint8_t kNone = 0;
    struct Case {
        const char* name;
        uint8_t errors;     // status flags raised
        bool withCharacter; // a character stands at RxD too
        uint8_t character;
        bool rtsOff;
        bool echo;
    };
    const Case cases[] = {
        {"parity error with a character", kStatusParity, true, 'Q', false, false},
        {"overrun with a character", kStatusOverrun, true, 'Q', false, false},
        {"framing error with a character", kStatusFraming, true, 'Q', false, false},
        {"all three at once", kStatusParity | kStatusOverrun | kStatusFraming, true, 'Q', false, false},
        {"parity error, RxRDY clear", kStatusParity, false, kNone, false, false},
        {"overrun, RxRDY clear", kStatusOverrun, false, kNone, false, false},
        {"framing error, RxRDY clear", kStatusFraming, false, kNone, false, false},
        {"a CR with a parity error gets no LF", kStatusParity, true, '\r', false, false},
        {"RTS off stays off", kStatusFraming, true, 'Q', true, false},
        {"DEL is echoed", kStatusOverrun, true, 'Q', false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s(base);
        s.start();
        if (c.rtsOff) {
            answer(s, F(7), '0');
        }
        if (c.echo) {
            answer(s, F(9), '1');
        }
        s.key(F(1)).key(F(8)).clearRecords();

        s.machine.controller.raiseErrors(c.errors);
        if (c.withCharacter) {
            s.machine.controller.characterArrives(RxChar{c.character, 0});
        }
        s.run();

        const uint8_t commandBefore = c.rtsOff ? 0x07 : 0x27;
        const uint8_t status = static_cast<uint8_t>(kStatusTxRdy | c.errors | (c.withCharacter ? kStatusRxRdy : 0));
        PortLog expected = {
            portIn(0x41, 0x00), // the pass the machine stopped in polls the keyboard first
            portIn(at(base, 1), status),
            portIn(at(base, 0), c.character),
            portIn(at(base, 3), commandBefore),
            portOut(at(base, 7), static_cast<uint8_t>(commandBefore | 0x10)),
        };
        if (c.echo) {
            expected = accesses({expected, {portIn(at(base, 1), 0x01), portOut(at(base, 4), 0x7F)}});
        }
        expected = accesses({expected, loopWait(base)});
        EXPECT_EQ(s.machine.ports, expected);
        EXPECT_EQ(s.screen(), DEL);
        EXPECT_EQ(s.sent(), c.echo ? DEL : "");
        EXPECT_EQ(s.buffer(), DEL);
        EXPECT_EQ(s.machine.controller.command(), commandBefore);
        EXPECT_EQ(s.machine.controller.peekStatus(), kStatusTxRdy);
    }
}

// Characters that come in while a prompt waits stay in the controller; one
// too many is an overrun, and the loop makes one DEL of it.
TEST(TerminalLoop, OverrunDuringAPromptBecomesOneDel)
{
    constexpr uint16_t base = 0x60;
    Scenario s(base);
    s.start().key(F(9)).clearRecords();
    ASSERT_EQ(s.waiting(), Wait::Key);
    s.machine.controller.characterArrives(RxChar{'A', 0});
    s.machine.controller.characterArrives(RxChar{'B', 0});
    s.key('1');

    EXPECT_EQ(s.screen(), bytes({"on", CR, LF, LF, HALF, DEL}));
    EXPECT_EQ(s.sent(), DEL); // echo is on from this answer
    EXPECT_EQ(s.machine.ports,
              accesses({keyTaken('1'),
                        {portIn(at(base, 1), 0x13), portIn(at(base, 0), 'B'), portIn(at(base, 3), 0x27),
                         portOut(at(base, 7), 0x37), portIn(at(base, 1), 0x01), portOut(at(base, 4), 0x7F)},
                        loopWait(base)}));
}

TEST(TerminalLoop, CharactersArrivingDuringAPromptWaitAndFollowIt)
{
    Scenario s;
    s.start().key(F(11)).clearRecords();
    s.lineSends("x\ry").run();
    EXPECT_EQ(s.screen(), "");
    s.key('0');
    EXPECT_EQ(s.screen(), bytes({"off", CR, LF, LF, HALF, "x\ry"}));
}

// Typed keys without local display: sent, never shown, Intensity untouched.
TEST(TerminalLoop, TypedKeysAreSentAndNotShown)
{
    for (const char* before : {"full", "half"}) {
        SCOPED_TRACE(before);
        Scenario s;
        s.start();
        if (before[0] == 'h') {
            s.lineSends("r").run();
        }
        s.clearRecords();
        const char intensity = s.state().intensity;
        s.type("hi");
        s.press(0x88); // Return
        s.press(0x00);
        s.press(0x8A); // comma
        s.run();

        EXPECT_EQ(s.sent(), std::string("hi\r\0,", 5));
        EXPECT_EQ(s.screen(), "");
        EXPECT_EQ(s.state().intensity, intensity);
    }
}

// With print mode on, the typed character goes out first and then shows at
// full intensity, CR as CR LF; ESC "(" only where the screen was at half.
TEST(TerminalLoop, PrintModeShowsTypedCharactersAtFullIntensity)
{
    Scenario s;
    s.start();
    answer(s, F(10), '1');
    ASSERT_EQ(s.state().printMode, 1);

    s.key(0x88); // Return: CR on the line, CR LF on the screen
    s.key('a');  // already at full intensity
    s.key(0x0A); // a typed LF shows as LF alone
    s.lineSends("B").run();
    s.key(0x0D); // raw CR, after received text
    EXPECT_EQ(s.events(), (EventLog{onLine(CR), onScreen(FULL + CR + LF), onLine("a"), onScreen("a"), onLine(LF),
                                    onScreen(LF + HALF + "B"), onLine(CR), onScreen(FULL + CR + LF)}));
    EXPECT_EQ(s.sent(), CR + "a" + LF + CR);
}

TEST(TerminalLoop, PrintModeOffAgainStopsTheLocalDisplay)
{
    Scenario s;
    s.start();
    answer(s, F(10), '1');
    answer(s, F(10), '0');
    s.key('q');
    EXPECT_EQ(s.screen(), "");
    EXPECT_EQ(s.sent(), "q");
    EXPECT_EQ(s.state().intensity, 'H');
}

// A key is not read while the line has something for the loop; it goes out
// on the first quiet pass. Meanwhile a character that arrived while the
// program waited for TxRDY waited in the controller.
TEST(TerminalLoop, KeyWaitsUntilTheLineIsQuiet)
{
    constexpr uint16_t base = 0x60;
    Scenario s(base);
    s.start();
    s.machine.controller.holdTransmitter(Usart2651::kHoldForever);
    s.key('a');
    ASSERT_EQ(s.waiting(), Wait::Transmit);
    s.clearRecords();

    s.lineSends("BCD");
    s.press('x');
    s.machine.controller.holdTransmitter(0);
    s.run();

    EXPECT_EQ(s.machine.ports,
              accesses({{portIn(at(base, 1), 0x03), portOut(at(base, 4), 'a')},
                        {portIn(at(base, 1), 0x03), portIn(at(base, 0), 'B'), portIn(at(base, 1), 0x03),
                         portIn(at(base, 0), 'C'), portIn(at(base, 1), 0x03), portIn(at(base, 0), 'D'),
                         portIn(at(base, 1), 0x01)},
                        keyTaken('x'),
                        {portIn(at(base, 1), 0x01), portOut(at(base, 4), 'x')},
                        loopWait(base)}));
    EXPECT_EQ(s.events(), (EventLog{onLine("a"), onScreen(HALF + "BCD"), onLine("x")}));
}

// transmitByte reads the status until TxRDY and does nothing else meanwhile.
TEST(TerminalLoop, TransmitWaitsForTxRdyReadingOnlyTheStatus)
{
    constexpr uint16_t base = 0x70;
    Scenario s(base);
    s.start().clearRecords();
    s.machine.controller.holdTransmitter(3);
    s.key('t');

    const uint16_t status = at(base, 1);
    EXPECT_EQ(s.machine.ports, accesses({keyTaken('t'),
                                         {portIn(status, 0x00), portIn(status, 0x00), portIn(status, 0x00),
                                          portIn(status, 0x01), portOut(at(base, 4), 't')},
                                         loopWait(base)}));
    EXPECT_EQ(s.sent(), "t");
}

TEST(TerminalLoop, TransmitterNeverReadyLeavesTheProgramWaitingAndWritingNothing)
{
    Scenario s;
    s.start().clearRecords();
    s.machine.controller.holdTransmitter(Usart2651::kHoldForever);
    s.key('t');
    for (int i = 0; i < 3; ++i) {
        s.run();
        EXPECT_EQ(s.waiting(), Wait::Transmit);
    }
    for (const PortAccess& access : s.machine.ports) {
        EXPECT_EQ(access.direction, PortAccess::In);
    }
    EXPECT_EQ(s.sent(), "");
    EXPECT_FALSE(s.machine.runaway());
}

} // namespace
} // namespace tavlin::testing
