// The program built for this host and its MS-DOS image under the emulator,
// driven through the same random sessions side by side: after every step
// both machines must hold the same records byte for byte (screen writes
// with their services, line, port accesses, events, disk, waits) and the
// same program state.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

// Keys a session presses: characters, Return, function keys, prompt
// answers, translated and dropped codes. ESC only ends a session.
const std::vector<uint8_t> kKeys = [] {
    std::vector<uint8_t> keys = {'a',  'Z',  ' ', '$', 0x0D, 0x00, 0x7F, kReturn, kReturn, 0x81, 0x8A, 0x9F, 0x80,
                                 0xA0, 0xF5, '0', '1', '2',  '3',  '5',  '8',     'A',     'F',  'O',  'B'};
    for (int n = 1; n <= 20; ++n) {
        keys.push_back(F(n));
    }
    return keys;
}();

// Bytes the far side sends, control bytes and the message terminator too.
const std::string kReceived = std::string("ab\r\n$", 5) + SUB + ESC + DEL + "G4" + std::string(1, '\0');

class Session {
public:
    explicit Session(uint32_t seed) : random_(seed) {}

    // One random thing done to both scenarios alike.
    std::string step(Scenario& a, Scenario& b)
    {
        switch (random_() % 9) {
        case 0:
        case 1: {
            std::string text;
            for (unsigned n = 1 + random_() % 6; n > 0; --n) {
                text.push_back(kReceived[random_() % kReceived.size()]);
            }
            a.lineSends(text).run();
            b.lineSends(text).run();
            return "line sends " + std::to_string(text.size()) + " bytes";
        }
        case 2: {
            const RxChar bad{static_cast<uint8_t>('a' + random_() % 26), kRxParityError};
            a.machine.line.offer(bad);
            b.machine.line.offer(bad);
            a.run();
            b.run();
            return "a character with a parity error";
        }
        case 3: {
            const uint32_t reads = random_() % 4;
            a.machine.controller.holdTransmitter(reads);
            b.machine.controller.holdTransmitter(reads);
            return "transmitter held for " + std::to_string(reads) + " reads";
        }
        case 4: {
            // A file name for F4 or F6: one that is on the disk, one that
            // is not, or none.
            const std::string name = std::string("AB").substr(random_() % 3, 1);
            a.type(name).key(kReturn);
            b.type(name).key(kReturn);
            return "name \"" + name + "\" and Return";
        }
        default: {
            const uint8_t code = kKeys[random_() % kKeys.size()];
            a.key(code);
            b.key(code);
            return "key " + std::to_string(code);
        }
        }
    }

private:
    std::mt19937 random_;
};

void expectSame(Scenario& native, Scenario& dos, const std::string& after)
{
    SCOPED_TRACE(after);
    EXPECT_EQ(native.machine.screen.writes(), dos.machine.screen.writes());
    EXPECT_EQ(native.sent(), dos.sent());
    EXPECT_EQ(native.machine.ports, dos.machine.ports);
    EXPECT_EQ(native.events(), dos.events());
    EXPECT_EQ(native.machine.disk.calls(), dos.machine.disk.calls());
    EXPECT_EQ(native.machine.disk.files(), dos.machine.disk.files());
    EXPECT_EQ(native.waiting(), dos.waiting());
    EXPECT_EQ(native.machine.ended(), dos.machine.ended());
    EXPECT_EQ(native.machine.exitStatus(), dos.machine.exitStatus());
    EXPECT_EQ(native.machine.typeAheadFlushes, dos.machine.typeAheadFlushes);
    EXPECT_EQ(native.state(), dos.state());
    EXPECT_EQ(native.buffer(), dos.buffer());
    for (uint8_t prompt = 0; prompt <= static_cast<uint8_t>(PromptId::Parity); ++prompt) {
        EXPECT_EQ(native.view().promptText(static_cast<PromptId>(prompt)),
                  dos.view().promptText(static_cast<PromptId>(prompt)));
    }
}

class EditionsAgree : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EditionsAgree, OnARandomSessionStepByStep)
{
    const uint32_t seed = GetParam();
    const uint16_t base = seed % 2 == 0 ? 0x60 : 0x70;
    Scenario native(base, SoftwareMachine::Line::Script, Edition::Native);
    Scenario dos(base, SoftwareMachine::Line::Script, Edition::Dos);
    ASSERT_EQ(dos.edition(), Edition::Dos);
    const std::vector<uint8_t> file = {'s', 'a', 'v', 'e', 'd', '\r', '\n', 0x1A};
    native.machine.disk.putFile("A       ", file);
    dos.machine.disk.putFile("A       ", file);

    native.start();
    dos.start();
    expectSame(native, dos, "start-up");
    Session session(seed);
    for (int i = 0; i < 120 && !::testing::Test::HasFailure(); ++i) {
        const std::string what = session.step(native, dos);
        expectSame(native, dos, "step " + std::to_string(i) + ": " + what);
    }
    native.key(kEscKey);
    dos.key(kEscKey);
    expectSame(native, dos, "ESC");
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditionsAgree, ::testing::Range(1u, 41u));

} // namespace
} // namespace tavlin::testing
