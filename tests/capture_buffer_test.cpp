// The capture buffer on the software machine: what is stored and when, the
// overflow, SUB, and the commands F1, F2, F3 (with its pause) and F5.
#include <gtest/gtest.h>

#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

constexpr uint16_t kBase = 0x60;
constexpr size_t kCapacity = 16384;

MachineEvent onScreen(const std::string& bytes)
{
    return {MachineEvent::Screen, bytes};
}
MachineEvent onLine(const std::string& bytes)
{
    return {MachineEvent::Transmit, bytes};
}

void answer(Scenario& s, uint8_t functionKey, char choice)
{
    s.key(functionKey).key(static_cast<uint8_t>(choice)).clearRecords();
}

// Printable text without CR or SUB, so that nothing is added or replaced.
std::string text(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(0x20 + i % 95));
    }
    return out;
}

// Received with the buffer open, then closed with F2; records cleared.
void captured(Scenario& s, const std::string& received)
{
    s.key(F(1)).lineSends(received).run().key(F(2)).clearRecords();
}

TEST(CaptureBuffer, StartsClosedAndEmptyAndStoresNothingClosed)
{
    Scenario s;
    s.start().lineSends("abc").run();
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.fillCount(), 0);
}

TEST(CaptureBuffer, WorkedExampleCapturesOnlyWhatCameAfterF1)
{
    Scenario s;
    s.start().clearRecords();
    s.lineSends("AB").run().key(F(1)).lineSends("C").run();
    EXPECT_EQ(s.screen(), bytes({HALF, "AB", FULL, kOpened, HALF, "C"}));
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.buffer(), "C");
}

TEST(CaptureBuffer, CrWithAutomaticLineFeedIsStoredAsTwoBytes)
{
    for (const bool autoLineFeed : {true, false}) {
        SCOPED_TRACE(autoLineFeed);
        Scenario s;
        s.start();
        if (!autoLineFeed) {
            answer(s, F(11), '0');
        }
        s.key(F(1)).lineSends("a\rb").run();
        EXPECT_EQ(s.buffer(), autoLineFeed ? "a\r\nb" : "a\rb");
    }
}

// Every byte value is kept as it came, DEL and ESC included; only SUB
// becomes 'Z', with its message in front.
TEST(CaptureBuffer, StoresEveryByteValueUnchangedButSub)
{
    Scenario s;
    s.start();
    answer(s, F(11), '0');
    s.key(F(1)).clearRecords();
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    s.lineSends(all).run();

    std::string stored = all;
    stored[0x1A] = 'Z';
    EXPECT_EQ(s.buffer(), stored);
    EXPECT_EQ(s.screen(), stored.substr(0, 0x1A) + kNoControlZ + stored.substr(0x1A));
}

// The 16,384th character fills the buffer silently; the 16,385th is refused
// with two messages and the buffer closes. It is still shown and echoed.
TEST(CaptureBuffer, OverflowAtTheCharacterAfterTheLast)
{
    Scenario s;
    s.start();
    answer(s, F(9), '1');
    s.key(F(1)).clearRecords();
    const std::string full = text(kCapacity);

    s.lineSends(full.substr(0, kCapacity - 1)).run();
    EXPECT_EQ(s.fillCount(), kCapacity - 1);
    s.clearRecords().lineSends(full.substr(kCapacity - 1)).run();
    EXPECT_EQ(s.screen(), full.substr(kCapacity - 1));
    EXPECT_EQ(s.sent(), full.substr(kCapacity - 1));
    EXPECT_EQ(s.fillCount(), kCapacity);
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.buffer(), full);

    s.clearRecords().lineSends("!").run();
    EXPECT_EQ(s.events(), (EventLog{onScreen(kOverflow + kClosed + "!"), onLine("!")}));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.fillCount(), kCapacity);
    EXPECT_EQ(s.buffer(), full);
    // The spare byte behind the store is for a save's terminator only.
    EXPECT_EQ(s.view().store(kCapacity, 1), std::string(1, '\0'));

    // Closed now: later characters are shown and echoed, not stored.
    s.clearRecords().lineSends("?").run();
    EXPECT_EQ(s.events(), (EventLog{onScreen("?"), onLine("?")}));
    EXPECT_EQ(s.buffer(), full);
}

TEST(CaptureBuffer, SubIsReplacedOnlyWhileTheBufferIsOpen)
{
    struct Case {
        const char* name;
        bool open;
        EventLog events;
        std::string stored;
    };
    const Case cases[] = {
        {"open: message, then Z stored, shown and echoed", true, {onScreen(kNoControlZ + "Z"), onLine("Z")}, "xZ"},
        {"closed: SUB shown and echoed, no message", false, {onScreen(SUB), onLine(SUB)}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.start();
        answer(s, F(9), '1');
        s.key(F(1)).lineSends("x").run();
        if (!c.open) {
            s.key(F(2));
        }
        s.clearRecords().lineSends(SUB).run();
        EXPECT_EQ(s.events(), c.events);
        EXPECT_EQ(s.buffer(), c.stored);
        EXPECT_EQ(s.isOpen(), c.open);
    }
}

TEST(CaptureBuffer, SubOnAFullBufferGivesThreeMessagesAndShowsZ)
{
    Scenario s;
    s.start();
    answer(s, F(9), '1');
    s.key(F(1)).lineSends(text(kCapacity)).run().clearRecords();
    s.lineSends(SUB).run();
    EXPECT_EQ(s.events(), (EventLog{onScreen(kNoControlZ + kOverflow + kClosed + "Z"), onLine("Z")}));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.buffer(), text(kCapacity));
}

TEST(CaptureBuffer, F1OnAnOpenBufferStartsAgainAtIndexZero)
{
    Scenario s;
    s.start().key(F(1)).lineSends("abc").run().clearRecords();
    s.key(F(1));
    EXPECT_EQ(s.screen(), FULL + kOpened + HALF);
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.fillCount(), 0);

    s.lineSends("d").run();
    EXPECT_EQ(s.buffer(), "d");
    // The new capture overwrites from the start.
    EXPECT_EQ(s.view().store(0, 3), "dbc");
}

TEST(CaptureBuffer, F1AfterAnOverflowOpensAnEmptyBuffer)
{
    Scenario s;
    s.start().key(F(1)).lineSends(text(kCapacity + 1)).run();
    ASSERT_FALSE(s.isOpen());
    s.key(F(1)).lineSends("e").run();
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.buffer(), "e");
}

TEST(CaptureBuffer, F2TwiceClosesOnceAndKeepsTheContents)
{
    Scenario s;
    s.start().key(F(1)).lineSends("ab").run().clearRecords();
    s.press(F(2)).press(F(2)).run();
    EXPECT_EQ(s.screen(), FULL + kClosed + HALF + FULL + kClosed + HALF);
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.buffer(), "ab");
    s.lineSends("c").run();
    EXPECT_EQ(s.buffer(), "ab");
}

TEST(CaptureBuffer, F2RightAfterStartPrintsOnlyItsMessage)
{
    Scenario s;
    s.start().clearRecords().key(F(2));
    EXPECT_EQ(s.screen(), kClosed + HALF);
    EXPECT_EQ(s.fillCount(), 0);
}

TEST(CaptureBuffer, F3ShowsNothingWhileOpenOrEmpty)
{
    struct Case {
        const char* name;
        void (*before)(Scenario&);
        std::string screen;
    };
    const Case cases[] = {
        {"closed and empty, right after start", [](Scenario&) {}, kShowed + HALF},
        {"open and empty", [](Scenario& s) { s.key(F(1)); }, FULL + kShowed + HALF},
        {"open with contents", [](Scenario& s) { s.key(F(1)).lineSends("abc").run(); }, FULL + kShowed + HALF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.start();
        c.before(s);
        const ProgramState before = s.state();
        s.clearRecords().key(F(3));
        EXPECT_EQ(s.screen(), c.screen);
        EXPECT_EQ(s.machine.ports, accesses({keyTaken(F(3)), loopWait(kBase)}));
        EXPECT_EQ(s.fillCount(), before.fillCount);
        EXPECT_EQ(s.isOpen(), before.isOpen);
    }
}

// Closed with contents: at half intensity, every byte as stored (a CR
// without LF stays so), then the message at full.
TEST(CaptureBuffer, F3ShowsTheStoredBytesUnchanged)
{
    Scenario s;
    s.start();
    answer(s, F(11), '0');
    captured(s, "a\rb" + ESC + "G4" + DEL);
    s.key(F(3));
    EXPECT_EQ(s.screen(), FULL + HALF + "a\rb" + ESC + "G4" + DEL + FULL + kShowed + HALF);
    EXPECT_EQ(s.sent(), "");
    // Showing takes nothing out.
    s.clearRecords().key(F(3));
    EXPECT_EQ(s.screen(), FULL + HALF + "a\rb" + ESC + "G4" + DEL + FULL + kShowed + HALF);
}

// A key during the display pauses it after the byte just shown; the next
// key resumes it. Both are dropped whatever they are. Here a pause follows
// every byte, the last included.
TEST(CaptureBuffer, F3PausesAfterEveryByteAndDropsTheKeys)
{
    Scenario s;
    s.start();
    captured(s, "abcd");

    // Each step: the key that resumes, then the key that pauses again.
    const uint8_t pauseKeys[4] = {kEscKey, F(1), 0x80, kReturn};
    const uint8_t resumeKeys[4] = {F(20), kEscKey, 'q', F(5)};
    s.press(F(3)).press(pauseKeys[0]).run();
    std::string shown = FULL + HALF + "a";
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.waiting(), Wait::Key);
        EXPECT_EQ(s.screen(), shown);
        s.press(resumeKeys[i - 1]).press(pauseKeys[i]).run();
        shown += "abcd"[i];
    }
    EXPECT_EQ(s.waiting(), Wait::Key);
    EXPECT_EQ(s.screen(), FULL + HALF + "abcd"); // paused after the last byte

    s.key(resumeKeys[3]);
    EXPECT_EQ(s.screen(), FULL + HALF + "abcd" + FULL + kShowed + HALF);
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
    EXPECT_FALSE(s.machine.ended());
    EXPECT_EQ(s.sent(), "");
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.buffer(), "abcd");
    EXPECT_EQ(s.machine.keys.waiting(), 0u);
}

TEST(CaptureBuffer, F3PauseReadsTheKeyThenWaitsOnTheKeyboardAlone)
{
    Scenario s;
    s.start();
    captured(s, "ab");
    s.press(F(3)).press('x').run();
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(F(3)), keyTaken('x'), keyWait()}));
    EXPECT_EQ(s.screen(), FULL + HALF + "a");

    s.clearRecords().key('y');
    // The stopped poll gave no key; the next one takes 'y', then 'b' and one
    // more key test behind it.
    EXPECT_EQ(s.machine.ports, accesses({keyTaken('y'), {portIn(0x41, 0x00)}, loopWait(kBase)}));
    EXPECT_EQ(s.screen(), "b" + FULL + kShowed + HALF);
}

TEST(CaptureBuffer, OverrunDuringAPausedDisplayBecomesOneDel)
{
    Scenario s;
    s.start();
    captured(s, "ab");
    s.press(F(3)).press('x').run();
    s.machine.controller.characterArrives(RxChar{'C', 0});
    s.machine.controller.characterArrives(RxChar{'D', 0});
    s.clearRecords().key('y');
    EXPECT_EQ(s.screen(), "b" + FULL + kShowed + HALF + DEL);
}

TEST(CaptureBuffer, F5WithNothingHeldSendsNothing)
{
    Scenario s;
    s.start().clearRecords().key(F(5));
    EXPECT_EQ(s.screen(), kSent + HALF);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(F(5)), loopWait(kBase)}));
}

// Each byte goes to the line, then to the screen, at full intensity.
TEST(CaptureBuffer, F5SendsTheContentsOpenOrClosed)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        Scenario s;
        s.start().key(F(1)).lineSends("ab\r").run();
        if (!open) {
            s.key(F(2));
        }
        s.clearRecords().key(F(5));
        EXPECT_EQ(s.events(), (EventLog{onScreen(FULL), onLine("a"), onScreen("a"), onLine("b"), onScreen("b"),
                                        onLine(CR), onScreen(CR), onLine(LF), onScreen(LF + kSent + HALF)}));
        EXPECT_EQ(s.sent(), "ab\r\n");
        EXPECT_EQ(s.isOpen(), open);

        // Sending takes nothing out; an open buffer goes on capturing.
        s.lineSends("c").run();
        EXPECT_EQ(s.buffer(), open ? "ab\r\nc" : "ab\r\n");
        s.clearRecords().key(F(5));
        EXPECT_EQ(s.sent(), open ? "ab\r\nc" : "ab\r\n");
    }
}

TEST(CaptureBuffer, F5SendsAFullBufferExactly)
{
    Scenario s;
    s.start().key(F(1)).lineSends(text(kCapacity)).run().key(F(2)).clearRecords();
    s.key(F(5));
    EXPECT_EQ(s.sent(), text(kCapacity));
    EXPECT_EQ(s.screen(), FULL + text(kCapacity) + kSent + HALF);
}

TEST(CaptureBuffer, F5WaitsForTxRdyBeforeEveryByte)
{
    Scenario s(kBase);
    s.start();
    captured(s, "ab");
    s.machine.controller.holdTransmitter(2);
    s.key(F(5));
    const uint16_t status = kBase + 1;
    const uint16_t transmit = kBase + 4;
    EXPECT_EQ(s.machine.ports, accesses({keyTaken(F(5)),
                                         {portIn(status, 0x00), portIn(status, 0x00), portIn(status, 0x01),
                                          portOut(transmit, 'a'), portIn(status, 0x01), portOut(transmit, 'b')},
                                         loopWait(kBase)}));
    EXPECT_EQ(s.sent(), "ab");
}

TEST(CaptureBuffer, F5HeldByTheTransmitterShowsNothingUntilTheByteIsTaken)
{
    Scenario s;
    s.start();
    captured(s, "ab");
    s.machine.controller.holdTransmitter(Usart2651::kHoldForever);
    s.key(F(5));
    EXPECT_EQ(s.waiting(), Wait::Transmit);
    EXPECT_EQ(s.screen(), FULL);
    EXPECT_EQ(s.sent(), "");

    s.lineSends("r"); // waits in the controller meanwhile
    s.machine.controller.holdTransmitter(0);
    s.run();
    EXPECT_EQ(s.screen(), FULL + "ab" + kSent + HALF + "r");
    EXPECT_EQ(s.sent(), "ab");
}

} // namespace
} // namespace tavlin::testing
