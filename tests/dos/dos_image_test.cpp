// The .COM images themselves: what their start-up code does before the
// program runs (MS-DOS too old, too little memory), and that the tests find
// the program's state in them through the link map and the layout probe.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/emulator/dos_emulator.h"
#include "platform/software/software_machine.h"
#include "tests/support/dos_edition.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {
namespace {

class Images : public ::testing::TestWithParam<uint16_t> {
protected:
    std::vector<uint8_t> image() const { return DosEmulator::readImage(dosImagePath(GetParam())); }
};

// An image started on a fresh machine under the given MS-DOS and memory.
class Started {
public:
    Started(uint16_t controllerBase, const std::vector<uint8_t>& image, DosSetting setting) : machine(controllerBase)
    {
        emulator = std::make_unique<DosEmulator>(machine.platform(), image, setting);
        machine.start(&Started::entry, this, DosEdition::kFiberStack);
    }

    // Ahead of the machine: closed after the machine drops the fiber.
    std::unique_ptr<DosEmulator> emulator;
    SoftwareMachine machine;

private:
    static void entry(void* self)
    {
        Started& started = *static_cast<Started*>(self);
        started.emulator->run();
        ADD_FAILURE() << started.emulator->fault();
    }
};

TEST_P(Images, OpenWithTheStartUpCodeAndFitTheSegment)
{
    const std::vector<uint8_t> bytes = image();
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0xFC); // cld: nothing for the tests stands in front of the code
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("TVLN"), std::string::npos);
    EXPECT_LT(bytes.size(), 0xFFFEu - DosEmulator::kImageOrigin);
}

TEST_P(Images, RefuseMsDos1WithAMessageAndTouchNoPort)
{
    Started s(GetParam(), image(), DosSetting{1, 0xFFFE});
    EXPECT_EQ(s.machine.screen.text(), "This program needs MS-DOS 2.0 or later.\r\n");
    EXPECT_TRUE(s.machine.ended());
    EXPECT_EQ(s.machine.exitStatus(), 0); // INT 20h: MS-DOS 1 has no status
    EXPECT_TRUE(s.machine.ports.empty());
    EXPECT_EQ(s.machine.typeAheadFlushes, 0);
}

TEST_P(Images, RefuseTooLittleMemoryForTheStackWithStatusOne)
{
    // Code, data and the buffer end near 6700h; 4 KiB of stack must follow.
    Started s(GetParam(), image(), DosSetting{5, 0x7000});
    EXPECT_EQ(s.machine.screen.text(), "Not enough memory.\r\n");
    EXPECT_TRUE(s.machine.ended());
    EXPECT_EQ(s.machine.exitStatus(), 1);
    EXPECT_TRUE(s.machine.ports.empty());
}

TEST_P(Images, RunWhereJustEnoughMemoryIsFree)
{
    // 0BFFEh leaves the stack some 22 KiB: the program starts as on a full segment.
    Started s(GetParam(), image(), DosSetting{5, 0xBFFE});
    EXPECT_FALSE(s.machine.ended());
    EXPECT_EQ(s.machine.waiting(), Wait::MainLoop);
    EXPECT_EQ(s.machine.typeAheadFlushes, 1);
}

TEST_P(Images, ShowTheirStateWhereTheLinkMapAndTheProbePlaceIt)
{
    // Every member the view reads, moved off its start value, against the
    // native edition's own objects.
    Scenario native(GetParam(), SoftwareMachine::Line::Script, Edition::Native);
    Scenario dos(GetParam(), SoftwareMachine::Line::Script, Edition::Dos);
    for (Scenario* s : {&native, &dos}) {
        s->start().key(F(1)).lineSends("ab").run();
        s->key(F(7)).key('0').key(F(9)).key('1').key(F(10)).key('1').key(F(11)).key('0');
        s->key(F(12)).key('O').key(F(13)).key('7').key(F(14)).key('3').key(F(15)).key('2');
    }
    const ProgramState state = dos.state();
    EXPECT_EQ(state, native.state());
    EXPECT_EQ(state.fillCount, 2);
    EXPECT_TRUE(state.isOpen);
    EXPECT_EQ(state.rateCode, 14);
    EXPECT_EQ(dos.view().store(0, 2), "ab");
    for (uint8_t n = 0; n <= static_cast<uint8_t>(PromptId::Parity); ++n) {
        const PromptId prompt = static_cast<PromptId>(n);
        SCOPED_TRACE(n);
        EXPECT_EQ(dos.view().promptDefault(prompt), native.view().promptDefault(prompt));
        EXPECT_EQ(dos.view().promptText(prompt), native.view().promptText(prompt));
    }
    EXPECT_EQ(dos.view().promptDefault(PromptId::Rts), '0');
    EXPECT_EQ(dos.view().promptDefault(PromptId::Parity), '2');
}

TEST(TwoImages, RunSideBySideEachOnItsOwnProcessor)
{
    Started first(0x60, DosEmulator::readImage(dosImagePath(0x60)), DosSetting{});
    Started second(0x70, DosEmulator::readImage(dosImagePath(0x70)), DosSetting{});
    first.machine.screen.clear();
    second.machine.screen.clear();

    first.machine.line.offer("a");
    first.machine.run();
    second.machine.line.offer("b");
    second.machine.run();
    first.machine.keys.press(0x1B); // ESC ends the first alone
    first.machine.run();
    second.machine.line.offer("c");
    second.machine.run();

    EXPECT_EQ(first.machine.screen.text(), "\x1B)a\x1B(");
    EXPECT_TRUE(first.machine.ended());
    EXPECT_EQ(second.machine.screen.text(), "\x1B)bc");
    EXPECT_EQ(second.machine.waiting(), Wait::MainLoop);
}

INSTANTIATE_TEST_SUITE_P(Bases, Images, ::testing::Values(0x60, 0x70),
                         [](const ::testing::TestParamInfo<uint16_t>& base) {
                             return base.param == 0x60 ? "tavlin60" : "tavlin70";
                         });

} // namespace
} // namespace tavlin::testing
