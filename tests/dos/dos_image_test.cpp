// The .COM images themselves: what their start-up code does before the
// program runs (MS-DOS too old, too little memory), and the header through
// which a machine finds the program's state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/program_layout.h"
#include "platform/emulator/dos_emulator.h"
#include "platform/software/software_machine.h"
#include "tests/support/dos_edition.h"

namespace tavlin::testing {
namespace {

class Images : public ::testing::TestWithParam<uint16_t> {
protected:
    std::vector<uint8_t> image() const { return DosEmulator::readImage(dosImagePath(GetParam())); }
};

// An image started on a fresh machine under the given MS-DOS and memory.
class Started {
public:
    Started(uint16_t controllerBase, const std::vector<uint8_t>& image, DosSetting setting)
        : machine(controllerBase)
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

TEST_P(Images, OpenWithAJumpOverTheSignatureAndFitTheSegment)
{
    const std::vector<uint8_t> bytes = image();
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0xEB); // short jump
    EXPECT_EQ(bytes[1], 0x06); // over the signature and the table's offset
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 6), "TVLN");
    const uint16_t table = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    // The table is in the file, at a 32-bit boundary.
    EXPECT_LE(table + 4u * dos::kLayoutFieldCount, dos::kImageOrigin + bytes.size());
    EXPECT_EQ(table % 4, 0);
    EXPECT_LT(bytes.size(), 0xFFFEu - dos::kImageOrigin);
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

TEST_P(Images, FillTheLayoutTableBeforeTheProgramRuns)
{
    Started s(GetParam(), image(), DosSetting{});
    const uint8_t* memory = s.emulator->memory();
    const uint16_t table = static_cast<uint16_t>(memory[dos::kLayoutOffsetAt] | (memory[dos::kLayoutOffsetAt + 1] << 8));
    for (uint8_t field = 0; field < dos::kLayoutFieldCount; ++field) {
        uint32_t address = 0;
        std::memcpy(&address, memory + table + 4 * field, 4);
        EXPECT_GT(address, dos::kImageOrigin) << "field " << int(field);
        EXPECT_LT(address, 0xFFFEu) << "field " << int(field);
    }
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
