// The whole-program session rules, as the fuzz target checks them, on a few
// thousand seeded random sessions, and proof that the checker sees faults:
// a session whose records are tampered with must fail it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "tests/support/port_rules.h"
#include "tests/support/receive_ledger.h"
#include "tests/support/scenario.h"
#include "tests/support/session_checker.h"
#include "tests/support/session_driver.h"

namespace tavlin::testing {
namespace {

// The seed fixes the whole session, since std::mt19937 gives the same sequence everywhere, so a
// seed named in a failure message is enough to rebuild its input. The first draw sets the length,
// 16 to 415 bytes, and each later draw gives one byte.
std::vector<uint8_t> randomSession(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(16 + random() % 400);
    for (uint8_t& b : bytes) {
        // Only the low 8 bits of each 32-bit draw are kept, so every byte value can occur.
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(SessionInvariants, HoldOnSeededRandomSessions)
{
    // The MS-DOS image runs under an emulator, a good deal slower.
    const bool native = editionUnderTest() == Edition::Native;
    // Both editions count seeds up from 1, so the image's 30 sessions are also the first 30 of the
    // native run, and a seed that fails under the emulator can be compared with the same input run
    // natively.
    const uint32_t sessions = native ? 3000 : 30;
    SessionCounts total;
    for (uint32_t seed = 1; seed <= sessions; ++seed) {
        const std::vector<uint8_t> input = randomSession(seed);
        SessionDriver driver(input.data(), input.size());
        // ASSERT ends the test at the first failing seed, before the totals are printed.
        ASSERT_TRUE(driver.run()) << "seed " << seed << ": " << driver.failure();
        total.add(driver.counts());
    }
    std::printf("%u sessions: %zu runs, %zu keys, %zu received, %zu faults armed; %zu overflows, %zu SUBs "
                "captured, %zu DELs, %zu pauses, %zu saves, %zu failed saves, %zu loads, %zu refused loads, "
                "%zu answers\n",
                sessions, total.runs, total.keys, total.unitsReceived, total.faultsArmed, total.seen.overflows,
                total.seen.controlZ, total.seen.receiveErrors, total.seen.pauses, total.seen.saved,
                total.seen.saveErrors, total.seen.loaded, total.seen.loadRefusals, total.seen.answers);
    // The floors below are set for 3,000 sessions. Thirty sessions carry at most 30 * 415 = 12,450
    // input bytes, so the image's run only prints its counts.
    if (!native) {
        return;
    }
    // The sessions went where the rules are worth checking.
    const SessionSeen& seen = total.seen;
    // Without these floors the test could pass emptily: if a change to the driver kept sessions
    // from ever filling the buffer or failing a save, no rule would break, yet little would have
    // been checked.
    EXPECT_GT(total.keys, 10000u);
    EXPECT_GT(total.faultsArmed, 1000u);
    EXPECT_GT(seen.overflows, 10u);
    EXPECT_GT(seen.controlZ, 100u);
    EXPECT_GT(seen.receiveErrors, 1000u);
    EXPECT_GT(seen.saved, 10u);
    EXPECT_GT(seen.saveErrors, 10u);
    EXPECT_GT(seen.loaded, 10u);
    EXPECT_GT(seen.loadRefusals, 10u);
    EXPECT_GT(seen.answers, 1000u);
}

// Sessions that go where random bytes rarely go: a buffer filled past its
// end, a paused display, every disk fault on a save and a load, overruns and
// error flags while a prompt waits.
TEST(SessionInvariants, HoldOnChosenSessions)
{
    using A = SessionAction;
    const uint8_t kF3 = 0xE2;
    // clang-format off
    const std::vector<std::pair<const char*, SessionScript>> sessions = {
        {"overflow with echo",
         SessionScript()
             .functionKey(9).add(A::Answer, {2}) // echo on
             .functionKey(1)
             .add(A::OfferLong, {0x4E, 0x1F, 0xC3, 7}) // 20,000 bytes, every value in turn
             .add(A::Run)
             .functionKey(3).functionKey(5).functionKey(2).functionKey(3)},
        {"paused display",
         SessionScript()
             .add(A::PutFile, {0, 4, 0, 9}) // A: 300 bytes
             .functionKey(6).add(A::TypeName, {0})
             .add(A::ShowPaused, {'x', 1, 'y'})
             .add(A::ShowPaused, {'x', 0}).key('q')},
        {"disk faults",
         SessionScript()
             .offer("abc")
             .add(A::ArmFault, {0, 0}).functionKey(4).add(A::TypeName, {0})  // create fails
             .add(A::ArmFault, {2, 0}).functionKey(4).add(A::TypeName, {0})  // write fails
             .functionKey(4).add(A::TypeName, {1})                           // saved as B
             .add(A::ArmFault, {1, 0}).functionKey(6).add(A::TypeName, {1})  // open fails
             .add(A::ArmFault, {3, 1}).functionKey(6).add(A::TypeName, {1})  // read fails after 64 bytes
             .add(A::PutFile, {2, 7, 0, 5}).functionKey(6).add(A::TypeName, {2}) // too large
             .functionKey(6).add(A::TypeName, {1}).key(kF3)},
        {"overruns and flags in a prompt",
         SessionScript(0x06)
             .offer("k").functionKey(9)
             .add(A::Arrive, {'a', 0}).add(A::Overrun, {'b'}).add(A::RaiseErrors, {2})
             .offer("xyz").add(A::Answer, {1})
             .add(A::RaiseErrors, {0}).add(A::Run).offer("\r\x1A").add(A::Arrive, {'z', 1})
             .add(A::HoldTransmitter, {50}).key('t')},
    };
    // clang-format on
    SessionSeen seen;
    for (const auto& [what, script] : sessions) {
        SessionDriver driver(script.bytes().data(), script.bytes().size());
        // EXPECT lets the remaining scripts run after one fails. The failed script's counts are
        // still added, so the exact totals below may then fail as well.
        EXPECT_TRUE(driver.run()) << what << ": " << driver.failure();
        seen.add(driver.counts().seen);
    }
    // The totals are exact because the scripts are fixed, so editing a script means recounting.
    // The one overflow comes from the 20,000 bytes offered in the first script, and the two pauses
    // from the two ShowPaused actions.
    EXPECT_EQ(seen.overflows, 1u);
    EXPECT_EQ(seen.pauses, 2u);
    // In "disk faults" the failed create and the failed write are the two save errors, and the
    // save as B is the one success.
    EXPECT_EQ(seen.saved, 1u);
    EXPECT_EQ(seen.saveErrors, 2u);
    // One load is of A in "paused display", the other of B at the end of "disk faults". The three
    // refusals are the failed open, the failed read and the file that is too large.
    EXPECT_EQ(seen.loaded, 2u);
    EXPECT_EQ(seen.loadRefusals, 3u);
    EXPECT_GE(seen.receiveErrors, 3u);
}

// The checker on a plain session, with a hook to spoil the records between
// runs as a faulty program would have left them.
class SpoiledSession : public ::testing::Test {
protected:
    // The checker is given its port base as a literal, which has to agree with the base the
    // default Scenario uses.
    SpoiledSession() : ledger(s.machine), checker(s.machine, s.view(), 0x60) {}

    // Runs the program once on the given keys and returns the checker's verdict on that step.
    // Whatever a test adds to the machine's records between two calls is judged by the second
    // call.
    bool runStep(std::vector<uint8_t> keys)
    {
        ledger.sync();
        const size_t before = ledger.consumed();
        for (const uint8_t code : keys) {
            s.press(code);
        }
        // The first call starts the program instead of resuming it, with its keys already pressed.
        // The tests begin with an empty step so that start-up is checked before anything is
        // spoiled.
        if (first) {
            s.start();
            first = false;
        } else {
            s.run();
        }
        ledger.sync();
        SessionStep step{std::move(keys), {}};
        // The step gets just the units consumed during this run, a half-open range: with 2
        // consumed before and 3 after, it holds units()[2] alone. Units offered but not yet
        // consumed stay for a later step.
        step.units.assign(ledger.units().begin() + static_cast<std::ptrdiff_t>(before),
                          ledger.units().begin() + static_cast<std::ptrdiff_t>(ledger.consumed()));
        return checker.step(step);
    }

    // The ledger and the checker are built from this scenario's machine, and members are
    // initialised in the order declared, so it must stay first.
    Scenario s;
    ReceiveLedger ledger;
    SessionChecker checker;
    bool first = true;
};

// The control for the tests below: the same fixture accepts an untouched session through to its
// end, so their refusals come from the tampering.
TEST_F(SpoiledSession, PassesUnspoiled)
{
    ASSERT_TRUE(runStep({}));
    ledger.offer("AB\r");
    ASSERT_TRUE(runStep({0xE0})) << checker.failure();
    ASSERT_TRUE(runStep({'x'})) << checker.failure();
    ASSERT_TRUE(runStep({0x1B})) << checker.failure();
    EXPECT_TRUE(checker.finish(ledger.units().size())) << checker.failure();
}

TEST_F(SpoiledSession, NoticesAReceivedCharacterShownTwice)
{
    ASSERT_TRUE(runStep({}));
    ledger.offer("AB");
    ASSERT_TRUE(runStep({}));
    // This B has no received unit behind it. The next step consumes only C, while the screen
    // record has gained a B ahead of it.
    s.machine.screen.record(ConsoleService::PutByte, 'B');
    ledger.offer("C");
    EXPECT_FALSE(runStep({}));
}

TEST_F(SpoiledSession, NoticesALostReceivedCharacter)
{
    ASSERT_TRUE(runStep({}));
    ledger.offer("AB");
    ASSERT_TRUE(runStep({}));
    ASSERT_TRUE(runStep({0x1B}));
    // Claiming one unit more than the ledger holds stands in for a character that arrived and
    // never reached the program.
    EXPECT_FALSE(checker.finish(ledger.units().size() + 1));
}

TEST_F(SpoiledSession, NoticesAnIntensitySequenceThatChangesNothing)
{
    ASSERT_TRUE(runStep({}));
    s.machine.screen.record(ConsoleService::DisplayString, 0x1B);
    s.machine.screen.record(ConsoleService::DisplayString, '(');
    EXPECT_FALSE(runStep({}));
    // The standalone check must object to the same screen too, and not only the step that looks at
    // all the records.
    EXPECT_NE(checkIntensitySequences(s.machine.screen), "");
}

TEST_F(SpoiledSession, NoticesAnEchoThatWasNotAsked)
{
    ASSERT_TRUE(runStep({}));
    ledger.offer("A");
    // The status read goes in front of the data write so that the pair is a proper transmission,
    // like the "data after TxRDY" row further down. What is left to object to is that nobody asked
    // for the character to be sent.
    s.machine.ports.push_back({PortAccess::In, 0x61, 0x01});
    s.machine.ports.push_back({PortAccess::Out, 0x64, 'A'});
    EXPECT_FALSE(runStep({}));
}

TEST(ControllerAccessRules, RefuseWhatTheDriverNeverWrites)
{
    // Every case begins with this start-up sequence, which passes by itself while the program is
    // running, as the first row shows. A refusal therefore comes from the tail or from the ended
    // flag.
    const PortLog start = {{PortAccess::Out, 0x66, 0x79}, {PortAccess::Out, 0x66, 0x35}, {PortAccess::Out, 0x67, 0x27}};
    struct Case {
        const char* what;
        PortLog tail;
        bool ended;
        bool holds;
    };
    // Several rows come in pairs that differ in one value, so that the verdict hangs on it: status
    // 01h against 00h before a data write, 09h against 03h before an error reset, command 07h
    // against 05h for RTS off. With ended set, the log must close with the 00h command: both its
    // absence and any transmission after it are refused.
    const Case cases[] = {
        {"start-up alone", {}, false, true},
        {"a line format answer",
         {{PortAccess::Out, 0x66, 0xCD}, {PortAccess::Out, 0x66, 0x3E}, {PortAccess::Out, 0x67, 0x27}},
         false,
         true},
        {"stop bits 00",
         {{PortAccess::Out, 0x66, 0x0D}, {PortAccess::Out, 0x66, 0x35}, {PortAccess::Out, 0x67, 0x27}},
         false,
         false},
        {"rate code 15",
         {{PortAccess::Out, 0x66, 0x79}, {PortAccess::Out, 0x66, 0x3F}, {PortAccess::Out, 0x67, 0x27}},
         false,
         false},
        {"a lone mode write", {{PortAccess::Out, 0x66, 0x79}}, false, false},
        {"RTS off", {{PortAccess::In, 0x63, 0x27}, {PortAccess::Out, 0x67, 0x07}}, false, true},
        {"RTS and DTR off", {{PortAccess::In, 0x63, 0x27}, {PortAccess::Out, 0x67, 0x05}}, false, false},
        {"error reset",
         {{PortAccess::In, 0x61, 0x09},
          {PortAccess::In, 0x60, 0x41},
          {PortAccess::In, 0x63, 0x27},
          {PortAccess::Out, 0x67, 0x37}},
         false,
         true},
        {"error reset with no error",
         {{PortAccess::In, 0x61, 0x03},
          {PortAccess::In, 0x60, 0x41},
          {PortAccess::In, 0x63, 0x27},
          {PortAccess::Out, 0x67, 0x37}},
         false,
         false},
        {"data after TxRDY", {{PortAccess::In, 0x61, 0x01}, {PortAccess::Out, 0x64, 'x'}}, false, true},
        {"data without TxRDY", {{PortAccess::In, 0x61, 0x00}, {PortAccess::Out, 0x64, 'x'}}, false, false},
        {"data read on nothing", {{PortAccess::In, 0x61, 0x01}, {PortAccess::In, 0x60, 'x'}}, false, false},
        {"off at the end", {{PortAccess::Out, 0x67, 0x00}}, true, true},
        {"off, then more",
         {{PortAccess::Out, 0x67, 0x00}, {PortAccess::In, 0x61, 0x01}, {PortAccess::Out, 0x64, 'x'}},
         true,
         false},
        {"ended without off", {}, true, false},
        {"a write to the keyboard", {{PortAccess::Out, 0x40, 0x00}}, false, false},
    };
    for (const Case& c : cases) {
        PortLog log = start;
        log.insert(log.end(), c.tail.begin(), c.tail.end());
        // An empty result means the rules hold. Only emptiness is compared, so the wording of a
        // refusal can change freely, but a row refused for the wrong reason would still pass.
        EXPECT_EQ(checkControllerAccesses(log, 0x60, c.ended).empty(), c.holds) << c.what;
    }
}

} // namespace
} // namespace tavlin::testing
