// A .COM image run under an emulated x86 processor in real mode, with
// MS-DOS played by a Platform: the image's IN and OUT instructions reach the
// platform's ports, its INT 29h and INT 21h calls the platform's console,
// file and process services, just as the natively built program reaches
// them by calls.
//
// The image lives in one 64 KiB segment of host memory at 1000:0000, behind
// a program segment prefix (INT 20h at offset 0, no command tail), entered
// at 0100h with CS = DS = ES = SS and SP at 0FFFEh on a zero word, as MS-DOS
// loads a .COM. Records that the image hands to MS-DOS (a '$' string, the
// line input record, a File Control Block, the transfer area) are used in
// place in that memory.
//
// Emulated: INT 20h; INT 29h; INT 21h functions 09h, 0Ah, 0Ch (flush, with
// AL naming no input function), 0Fh, 10h, 14h, 15h, 16h, 1Ah, 30h and 4Ch.
// Not emulated: the interrupt vector table, the BIOS, memory outside the
// segment. Anything else the image asks for stops the emulation with a
// fault that says what it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"

struct uc_struct;

namespace tavlin {

// The MS-DOS and the memory the image finds.
struct DosSetting {
    uint8_t dosMajor = 5; // function 30h reports this version, .0
    // SP at entry. MS-DOS sets it lower where less than 64 KiB is free.
    uint16_t stackTop = 0xFFFE;
};

class DosEmulator {
public:
    static constexpr uint16_t kSegment = 0x1000;
    static constexpr size_t kSegmentSize = 0x10000;
    static constexpr uint16_t kImageOrigin = 0x0100;

    // Throws std::runtime_error when the image does not fit or the
    // processor cannot be set up.
    DosEmulator(const Platform& platform, const std::vector<uint8_t>& image, DosSetting setting = {});
    ~DosEmulator();
    DosEmulator(const DosEmulator&) = delete;
    DosEmulator& operator=(const DosEmulator&) = delete;

    // Runs the image from 0100h. Termination ends in the platform's process
    // services and does not come back here; run() returns only when the
    // emulation stops on a fault.
    void run();

    // Why the emulation stopped; empty while it has not.
    const std::string& fault() const { return fault_; }

    // The segment, as the image sees it at this moment.
    const uint8_t* memory() const { return memory_.get(); }

    // Reads a .COM file; throws std::runtime_error when it cannot.
    static std::vector<uint8_t> readImage(const std::string& path);

private:
    struct FreeMemory {
        void operator()(uint8_t* memory) const;
    };

    static uint32_t onIn(uc_struct* uc, uint32_t port, int size, void* self);
    static void onOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
    static void onInterrupt(uc_struct* uc, uint32_t number, void* self);
    static bool onBadAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);

    void dosCall();
    void fileCall(uint8_t function);
    // The segment's bytes at DS:DX, or null when `size` bytes from there
    // do not lie inside the segment.
    uint8_t* atDsDx(size_t size);
    uint16_t reg16(int reg);
    void setAl(uint8_t value);
    void stop(const std::string& why);
    std::string where();

    const Platform platform_;
    const DosSetting setting_;
    std::unique_ptr<uint8_t[], FreeMemory> memory_;
    uc_struct* uc_ = nullptr;
    // Offset of the transfer area in the segment; MS-DOS starts it at 0080h.
    uint16_t transferOffset_ = 0x0080;
    std::string fault_;
};

} // namespace tavlin
