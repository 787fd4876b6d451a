// The program's platform under MS-DOS in a .COM image: the ports through the
// IN and OUT instructions, the console and the File Control Block services
// through INT 29h and INT 21h, termination through function 4Ch.
//
// A .COM runs with CS = DS = ES = SS, so a near pointer is the offset that
// DS:DX wants. The code is 16-bit code that uses 32-bit registers: it needs
// a 386 or later.
#pragma once

#include <stdint.h>

#include "platform/dos_services.h"
#include "platform/ports.h"

namespace tavlin {

class DosPortBus final : public PortBus {
public:
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
};

class DosConsole final : public ConsoleServices {
public:
    void putByte(uint8_t byte) override;
    void displayString(const uint8_t* text) override;
    void flushTypeAhead() override;
    void bufferedInput(LineInputRecord& record) override;
};

class DosFiles final : public FileServices {
public:
    void setTransferAddress(uint8_t* address) override;
    uint8_t createFile(FileControlBlock& fcb) override;
    uint8_t openFile(FileControlBlock& fcb) override;
    uint8_t writeSequential(FileControlBlock& fcb) override;
    uint8_t readSequential(FileControlBlock& fcb) override;
    void closeFile(FileControlBlock& fcb) override;
};

class DosProcess final : public ProcessServices {
public:
    [[noreturn]] void terminate(uint8_t status) override;
};

} // namespace tavlin
