// The operating-system services the program calls, one function each, with
// the records they work on laid out as MS-DOS lays them out. Results are the
// AL values MS-DOS returns: 0 for success.
#pragma once

#include <stdint.h>

#include "platform/file_control_block.h"

namespace tavlin {

// Function 0Ah's record: the caller sets maximum; the service fills in count
// and the text, which ends with CR.
struct LineInputRecord {
    uint8_t maximum;
    uint8_t count;
    uint8_t text[9];
};
static_assert(sizeof(LineInputRecord) == 11);

inline constexpr uint8_t kDosSuccess = 0x00;
inline constexpr uint8_t kDosFailure = 0xFF;       // create, open
inline constexpr uint8_t kDosEndOfFile = 0x01;     // read: no data
inline constexpr uint8_t kDosDiskFull = 0x01;      // write: disk full
inline constexpr uint8_t kDosPartialRecord = 0x03; // read: last record short

// INT 29h, INT 21h functions 09h, 0Ch and 0Ah.
class ConsoleServices {
public:
    virtual void putByte(uint8_t byte) = 0;
    // Writes text up to, not including, its '$'.
    virtual void displayString(const uint8_t* text) = 0;
    // Function 0Ch with AL = 0: drops type-ahead, reads nothing.
    virtual void flushTypeAhead() = 0;
    virtual void bufferedInput(LineInputRecord& record) = 0;

protected:
    ~ConsoleServices() = default;
};

// INT 21h functions 1Ah, 16h, 0Fh, 15h, 14h and 10h on a File Control Block.
class FileServices {
public:
    virtual void setTransferAddress(uint8_t* address) = 0;
    virtual uint8_t createFile(FileControlBlock& fcb) = 0;
    virtual uint8_t openFile(FileControlBlock& fcb) = 0;
    virtual uint8_t writeSequential(FileControlBlock& fcb) = 0;
    virtual uint8_t readSequential(FileControlBlock& fcb) = 0;
    virtual void closeFile(FileControlBlock& fcb) = 0;

protected:
    ~FileServices() = default;
};

// INT 21h function 4Ch.
class ProcessServices {
public:
    [[noreturn]] virtual void terminate(uint8_t status) = 0;

protected:
    ~ProcessServices() = default;
};

class PortBus;

// Everything the program reaches the world through.
struct Platform {
    PortBus& ports;
    ConsoleServices& console;
    FileServices& files;
    ProcessServices& process;
};

} // namespace tavlin
