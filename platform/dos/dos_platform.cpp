#include "platform/dos/dos_platform.h"

#include <stddef.h>

#include "platform/dos/dos_functions.h"

namespace tavlin {

// The records are handed to MS-DOS as they are: their bytes must stand
// where MS-DOS looks for them.
static_assert(offsetof(FileControlBlock, drive) == 0x00);
static_assert(offsetof(FileControlBlock, name) == 0x01);
static_assert(offsetof(FileControlBlock, extension) == 0x09);
static_assert(offsetof(FileControlBlock, currentBlock) == 0x0C);
static_assert(offsetof(FileControlBlock, recordSize) == 0x0E);
static_assert(offsetof(FileControlBlock, fileSize) == 0x10);
static_assert(offsetof(FileControlBlock, date) == 0x14);
static_assert(offsetof(FileControlBlock, time) == 0x16);
static_assert(offsetof(FileControlBlock, reserved) == 0x18);
static_assert(offsetof(FileControlBlock, currentRecord) == 0x20);
static_assert(offsetof(FileControlBlock, randomRecord) == 0x21);
static_assert(offsetof(LineInputRecord, maximum) == 0 && offsetof(LineInputRecord, count) == 1 &&
              offsetof(LineInputRecord, text) == 2);

namespace {

// DS:DX for a near pointer: the offset alone, DS already being right.
uint16_t offsetOf(const void* address)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

// One INT 21h call with DX; returns AL. MS-DOS keeps every other register.
uint8_t callDos(uint8_t function, uint16_t dx, uint8_t al = 0)
{
    uint16_t ax = static_cast<uint16_t>((function << 8) | al);
    asm volatile("int $0x21" : "+a"(ax) : "d"(dx) : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

} // namespace

uint8_t DosPortBus::in(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void DosPortBus::out(uint16_t port, uint8_t value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void DosConsole::putByte(uint8_t byte)
{
    // Under MS-DOS 2 and 3 INT 29h goes on to the BIOS teletype call, which
    // some BIOSes leave with BX and BP changed.
    asm volatile("pushl %%ebp\n\t"
                 "int $0x29\n\t"
                 "popl %%ebp"
                 : "+a"(byte)
                 :
                 : "ebx", "memory", "cc");
}

void DosConsole::displayString(const uint8_t* text)
{
    callDos(dos::kDisplayString, offsetOf(text));
}

void DosConsole::flushTypeAhead()
{
    // AL = 0: no input function follows the flush.
    callDos(dos::kFlushKeyboard, 0, 0x00);
}

void DosConsole::bufferedInput(LineInputRecord& record)
{
    callDos(dos::kBufferedInput, offsetOf(&record));
}

void DosFiles::setTransferAddress(uint8_t* address)
{
    callDos(dos::kSetTransferAddress, offsetOf(address));
}

uint8_t DosFiles::createFile(FileControlBlock& fcb)
{
    return callDos(dos::kCreateFile, offsetOf(&fcb));
}

uint8_t DosFiles::openFile(FileControlBlock& fcb)
{
    return callDos(dos::kOpenFile, offsetOf(&fcb));
}

uint8_t DosFiles::writeSequential(FileControlBlock& fcb)
{
    return callDos(dos::kWriteSequential, offsetOf(&fcb));
}

uint8_t DosFiles::readSequential(FileControlBlock& fcb)
{
    return callDos(dos::kReadSequential, offsetOf(&fcb));
}

void DosFiles::closeFile(FileControlBlock& fcb)
{
    callDos(dos::kCloseFile, offsetOf(&fcb));
}

void DosProcess::terminate(uint8_t status)
{
    callDos(dos::kTerminate, 0, status);
    __builtin_unreachable();
}

} // namespace tavlin
