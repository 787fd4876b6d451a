// The x86 emulator's MS-DOS, with small hand-assembled images on a software
// machine: each service reaches the machine as MS-DOS would hand it on, and
// whatever is not emulated stops the image with a fault that says what and
// where.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "platform/emulator/dos_emulator.h"
#include "platform/software/software_machine.h"
#include "tests/support/dos_edition.h"

namespace tavlin::testing {
namespace {

// An image on a fresh machine with the line controller at 60h.
class Emulated {
public:
    explicit Emulated(const std::vector<uint8_t>& image) : machine(0x60)
    {
        emulator = std::make_unique<DosEmulator>(machine.platform(), image);
        machine.start(&Emulated::entry, this, DosEdition::kFiberStack);
    }

    // Ahead of the machine: closed after the machine drops the fiber.
    std::unique_ptr<DosEmulator> emulator;
    SoftwareMachine machine;
    bool returned = false;

private:
    static void entry(void* self)
    {
        auto* emulated = static_cast<Emulated*>(self);
        emulated->emulator->run();
        emulated->returned = true;
    }
};

TEST(DosEmulator, DisplayStringThenTerminateWithItsStatus)
{
    // clang-format off
    Emulated e({
        0xBA, 0x0C, 0x01, // mov dx, 010Ch
        0xB4, 0x09,       // mov ah, 09h
        0xCD, 0x21,       // int 21h
        0xB8, 0x07, 0x4C, // mov ax, 4C07h
        0xCD, 0x21,       // int 21h
        'h', 'i', '$',
    });
    // clang-format on
    EXPECT_EQ(e.machine.screen.writes(), (std::vector<ConsoleWrite>{{ConsoleService::DisplayString, "hi"}}));
    EXPECT_TRUE(e.machine.ended());
    EXPECT_EQ(e.machine.exitStatus(), 7);
    EXPECT_FALSE(e.returned);
    EXPECT_EQ(e.emulator->fault(), "");
}

TEST(DosEmulator, ReturnToThePrefixEndsThroughInt20WithStatusZero)
{
    Emulated e({0xC3}); // ret: takes the zero word to 0000h, INT 20h
    EXPECT_TRUE(e.machine.ended());
    EXPECT_EQ(e.machine.exitStatus(), 0);
}

TEST(DosEmulator, WordPortAccessesAreOneAccessPerByte)
{
    Emulated e({
        0xBA, 0x66, 0x00, // mov dx, 66h: the mode register, then the command register
        0xB8, 0x79, 0x35, // mov ax, 3579h
        0xEF,             // out dx, ax
        0xED,             // in ax, dx
        0xB8, 0x00, 0x4C, // mov ax, 4C00h
        0xCD, 0x21,       // int 21h
    });
    const PortLog expected = {
        {PortAccess::Out, 0x66, 0x79},
        {PortAccess::Out, 0x67, 0x35},
        {PortAccess::In, 0x66, 0xFF}, // write-only ports read as nothing there
        {PortAccess::In, 0x67, 0xFF},
    };
    EXPECT_EQ(e.machine.ports, expected);
    EXPECT_TRUE(e.machine.ended());
}

TEST(DosEmulator, TransferPastTheSegmentIsRefusedAsMsDosDoes)
{
    std::vector<uint8_t> image = {
        0xBA, 0x80, 0xFF,                   // mov dx, FF80h
        0xB4, 0x1A,                         // mov ah, 1Ah: the transfer area 128 bytes below the end
        0xCD, 0x21,                         // int 21h
        0xBA, 0x20, 0x01,                   // mov dx, 0120h
        0xB4, 0x0F,                         // mov ah, 0Fh: open
        0xCD, 0x21,                         // int 21h
        0xC7, 0x06, 0x2E, 0x01, 0x00, 0x01, // mov word [012Eh], 0100h: 256-byte records
        0xBA, 0x20, 0x01,                   // mov dx, 0120h
        0xB4, 0x14,                         // mov ah, 14h: read
        0xCD, 0x21,                         // int 21h
        0xB4, 0x4C,                         // mov ah, 4Ch: AL, the read's result, as the status
        0xCD, 0x21,                         // int 21h
        0x90,                               // nop: the FCB follows at 0120h
    };
    ASSERT_EQ(image.size(), 0x20u);
    const uint8_t fcb[37] = {1, 'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'};
    image.insert(image.end(), fcb, fcb + sizeof(fcb));

    Emulated e(image);
    EXPECT_TRUE(e.machine.ended());
    EXPECT_EQ(e.machine.exitStatus(), 0x02); // segment wrap
    // The disk had no such file: the open failed, and the read never got
    // to the disk.
    EXPECT_EQ(e.machine.disk.calls(), (std::vector<std::string>{"dta", "open X       TXT"}));
}

struct FaultCase {
    const char* name;
    std::vector<uint8_t> image;
    const char* fault;
};

// Parameters print by their names.
void PrintTo(const FaultCase& value, std::ostream* out)
{
    *out << value.name;
}

class DosEmulatorFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DosEmulatorFaults, StopTheImageSayingWhatAndWhere)
{
    Emulated e(GetParam().image);
    EXPECT_TRUE(e.returned);
    EXPECT_FALSE(e.machine.ended());
    EXPECT_EQ(e.emulator->fault(), GetParam().fault);
    EXPECT_EQ(e.machine.screen.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosEmulatorFaults,
    ::testing::Values(
        FaultCase{"FunctionNotEmulated", {0xB4, 0x01, 0xCD, 0x21}, "function 01h is not emulated, at 1000h:0104h"},
        FaultCase{"FlushWithInput",
                  {0xB8, 0x01, 0x0C, 0xCD, 0x21},
                  "function 0Ch with AL = 01h is not emulated, at 1000h:0105h"},
        FaultCase{"StringWithoutDollar",
                  {0xBA, 0xFE, 0xFF, 0xB4, 0x09, 0xCD, 0x21}, // the zero word at FFFEh, then the end
                  "function 09h: no '$' before the end of the segment, at 1000h:0107h"},
        FaultCase{"OtherInterrupt", {0xCD, 0x10}, "interrupt 10h at 1000h:0102h"},
        FaultCase{"InvalidOpcode",
                  {0x0F, 0x0B},
                  "the processor stopped: Invalid instruction (UC_ERR_INSN_INVALID) at 1000h:0100h"},
        FaultCase{"MemoryOutsideTheSegment",
                  {0x31, 0xC0, 0x8E, 0xD8, 0xA0, 0x00, 0x00}, // xor ax, ax; mov ds, ax; mov al, [0000h]
                  "read of 1 bytes at 00000h, outside the segment, near 1000h:0100h"}),
    [](const ::testing::TestParamInfo<FaultCase>& faultCase) { return faultCase.param.name; });

TEST(DosEmulator, ImagesThatCannotBeLoadedAreRefused)
{
    SoftwareMachine machine(0x60);
    EXPECT_THROW(DosEmulator(machine.platform(), {}), std::runtime_error);
    EXPECT_THROW(DosEmulator(machine.platform(), std::vector<uint8_t>(0xFEFF, 0x90)), std::runtime_error);
    EXPECT_THROW(DosEmulator::readImage("/nonexistent/image.com"), std::runtime_error);
}

} // namespace
} // namespace tavlin::testing
