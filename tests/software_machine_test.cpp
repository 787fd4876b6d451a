// The software machine itself: where it says the program waits, that it
// never stops a program that is about to see a change, that it moves the
// clock for the loopback plug, how it ends, and that it catches a program
// that neither waits nor ends.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

constexpr uint16_t kBase = 0x60;
constexpr uint64_t k300Baud7E1 = 33'333'333; // ten bits at 300 bit/s

TEST(SoftwareMachine, TellsWhereTheProgramWaits)
{
    struct Case {
        const char* name;
        void (*act)(Scenario&);
        Wait where;
    };
    const Case cases[] = {
        {"the loop on a quiet line", [](Scenario&) {}, Wait::MainLoop},
        {"a prompt", [](Scenario& s) { s.key(F(9)); }, Wait::Key},
        {"a paused display",
         [](Scenario& s) { s.key(F(1)).lineSends("ab").run().key(F(2)).press(F(3)).press('p').run(); }, Wait::Key},
        {"a transmitter that never gets ready",
         [](Scenario& s) {
             s.machine.controller.holdTransmitter(Usart2651::kHoldForever);
             s.key('t');
         },
         Wait::Transmit},
        {"the file name input", [](Scenario& s) { s.key(F(4)); }, Wait::LineInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.start();
        c.act(s);
        EXPECT_EQ(s.waiting(), c.where);
        EXPECT_FALSE(s.machine.ended());
        EXPECT_FALSE(s.machine.runaway());
    }
}

// A hold of any length is waited out in one run: the machine does not take
// the last not-ready reads for a stuck program.
TEST(SoftwareMachine, TransmitterHoldsOfEveryLengthAreWaitedOut)
{
    for (uint32_t held = 0; held <= 6; ++held) {
        SCOPED_TRACE(held);
        Scenario s(kBase);
        s.start().clearRecords();
        s.machine.controller.holdTransmitter(held);
        s.key('t');
        EXPECT_EQ(s.waiting(), Wait::MainLoop);
        EXPECT_EQ(s.sent(), "t");
        PortLog expected = keyTaken('t');
        for (uint32_t i = 0; i < held; ++i) {
            expected.push_back(portIn(kBase + 1, 0x00));
        }
        expected = accesses({expected, {portIn(kBase + 1, 0x01), portOut(kBase + 4, 't')}, loopWait(kBase)});
        EXPECT_EQ(s.machine.ports, expected);
    }
}

TEST(SoftwareMachine, RunAfterTheEndDoesNothing)
{
    Scenario s;
    s.start().key(kEscKey);
    ASSERT_TRUE(s.machine.ended());
    EXPECT_EQ(s.machine.exitStatus(), 0);
    EXPECT_EQ(s.waiting(), Wait::None);
    const size_t accessesAtEnd = s.machine.ports.size();
    s.lineSends("a").type("b").run();
    EXPECT_EQ(s.machine.ports.size(), accessesAtEnd);
    EXPECT_TRUE(s.machine.ended());
}

TEST(SoftwareMachine, RunsOneProgramOnly)
{
    Scenario s;
    s.start();
    EXPECT_THROW(s.start(), std::logic_error);
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
}

TEST(SoftwareMachine, ExitStatusIsUnsetWhileRunning)
{
    Scenario s;
    s.start();
    EXPECT_EQ(s.machine.exitStatus(), -1);
}

// A program that writes to a port forever never polls the same value twice.
struct Spinner {
    SoftwareMachine* machine;
    void spin()
    {
        PortBus& ports = machine->platform().ports;
        for (uint8_t value = 0;; ++value) {
            ports.out(0x50, value);
        }
    }
    static void entry(void* self) { static_cast<Spinner*>(self)->spin(); }
};

TEST(SoftwareMachine, CatchesAProgramThatNeitherWaitsNorEnds)
{
    SoftwareMachine machine(kBase);
    machine.runawayAccesses = 1000;
    Spinner spinner{&machine};
    machine.start(&Spinner::entry, &spinner);

    EXPECT_TRUE(machine.runaway());
    EXPECT_FALSE(machine.ended());
    EXPECT_EQ(machine.waiting(), Wait::None);
    EXPECT_EQ(machine.ports.size(), 1000u);
    EXPECT_EQ(machine.ports.back(), portOut(0x50, static_cast<uint8_t>(999 & 0xFF)));

    // Each run gets the full allowance again.
    machine.run();
    EXPECT_TRUE(machine.runaway());
    EXPECT_EQ(machine.ports.size(), 2000u);
}

TEST(SoftwareMachine, AProgramThatWaitsIsNoRunaway)
{
    Scenario s;
    s.machine.runawayAccesses = 50;
    s.start();
    for (int i = 0; i < 30; ++i) {
        s.run();
    }
    EXPECT_FALSE(s.machine.runaway());
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
}

// Sends one character on the loopback plug with the receiver off, then
// polls the status for ever.
struct DeafSender {
    SoftwareMachine* machine;
    void run()
    {
        PortBus& ports = machine->platform().ports;
        ports.out(kBase + 7, 0x23); // transmitter, DTR, RTS; no receiver
        ports.out(kBase + 4, 'x');
        for (;;) {
            ports.in(kBase + 1);
        }
    }
    static void entry(void* self) { static_cast<DeafSender*>(self)->run(); }
};

TEST(SoftwareMachine, ACharacterNobodyReceivesDoesNotKeepTheMachineBusy)
{
    SoftwareMachine machine(kBase, SoftwareMachine::Line::Loopback);
    machine.runawayAccesses = 10'000;
    DeafSender sender{&machine};
    machine.start(&DeafSender::entry, &sender);

    EXPECT_FALSE(machine.runaway());
    EXPECT_EQ(machine.waiting(), Wait::Transmit);
    // The plug's format before any mode write: 9600 bit/s, 8N1.
    EXPECT_EQ(machine.clock.nowNanos(), 1'041'666u);
    EXPECT_EQ(machine.controller.peekStatus(), 0x01);
}

TEST(SoftwareMachine, UnusedPortsReadAllOnes)
{
    SoftwareMachine machine(kBase);
    PortBus& ports = machine.platform().ports;
    for (const uint16_t port : {0x00, 0x3F, 0x42, 0x5F, 0x62, 0x65, 0x68, 0x70, 0xFFFF}) {
        EXPECT_EQ(ports.in(port), 0xFF) << port;
    }
}

// On the loopback plug a typed character comes back one character time
// later; the machine moves its clock there instead of stopping.
TEST(SoftwareMachine, LoopbackBringsTypedCharactersBackAfterOneCharacterTime)
{
    Scenario s(kBase, SoftwareMachine::Line::Loopback);
    s.start();
    EXPECT_EQ(s.machine.clock.nowNanos(), 0u);
    s.clearRecords().key('x');
    EXPECT_EQ(s.screen(), HALF + "x");
    EXPECT_EQ(s.machine.clock.nowNanos(), k300Baud7E1);
    EXPECT_EQ(s.waiting(), Wait::MainLoop);
}

// F5 on the loopback plug does not read the line while it sends, so the
// third byte back overruns the second; the loop shows one DEL for both and
// then the last two as they come.
TEST(SoftwareMachine, LoopbackSendBufferOverrunsTheReceiver)
{
    Scenario s(kBase, SoftwareMachine::Line::Loopback);
    s.start().key(F(1));
    s.type("abcd").run();
    ASSERT_EQ(s.buffer(), "abcd");
    ASSERT_EQ(s.machine.clock.nowNanos(), 4 * k300Baud7E1);
    s.key(F(2)).clearRecords();

    s.key(F(5));
    EXPECT_EQ(s.screen(), bytes({FULL, "abcd", kSent, HALF, DEL, "cd"}));
    EXPECT_EQ(s.machine.clock.nowNanos(), 8 * k300Baud7E1);
    EXPECT_EQ(s.fillCount(), 4);
}

} // namespace
} // namespace tavlin::testing
