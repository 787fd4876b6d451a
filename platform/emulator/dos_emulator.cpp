/*
 * Runs a .COM image on the Unicorn x86 engine in 16-bit mode, inside one segment of host memory
 * that the engine and the platform services share. The constructor lays out that memory, installs
 * the hooks and sets the registers; run() then starts the image at its origin. Port accesses and
 * interrupts leave the engine through the static hooks, which recover the object from their
 * context pointer and call the Platform's services. A problem found in a hook goes to stop(), and
 * run() returns only with a reason in fault_, since normal termination never comes back through
 * it.
 */
#include "platform/emulator/dos_emulator.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dos/dos_functions.h"
#include "platform/ports.h"

// libunicorn 2.0 keeps the code bitmap of a page written to after its code
// ran past uc_close: the leak is the library's, and LeakSanitizer is told.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libunicorn.so\n";
}

namespace tavlin {

namespace {

// The linear address of memory_'s first byte; atDsDx() subtracts it to turn an emulated address
// into an offset in memory_.
constexpr uint64_t kSegmentBase = uint64_t{DosEmulator::kSegment} * 16;
// Unicorn maps memory in 4 KB units, so the address and size given to uc_mem_map_ptr must be
// multiples of this.
constexpr size_t kPageSize = 4096;
// MS-DOS's answer when a transfer would run past the end of the segment.
constexpr uint8_t kSegmentWrap = 0x02;
// Memory no one loaded: something other than zero, so that a missing clear
// shows.
constexpr uint8_t kUnloaded = 0xF6;

void check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK) {
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
    }
}

// The width is a minimum, padded with zeros: hex(0x9, 2) gives "09h", while a longer value keeps
// all its digits.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*Xh", digits, value);
    return text;
}

} // namespace

// The block comes from std::aligned_alloc, so it must go back through free, not delete.
void DosEmulator::FreeMemory::operator()(uint8_t* memory) const
{
    std::free(memory);
}

DosEmulator::DosEmulator(const Platform& platform, const std::vector<uint8_t>& image, DosSetting setting)
    : platform_(platform), setting_(setting),
      memory_(static_cast<uint8_t*>(std::aligned_alloc(kPageSize, kSegmentSize)))
{
    if (!memory_) {
        throw std::runtime_error("no memory for the emulated segment");
    }
    // With a stack top of FFFEh the image may hold FFFEh - 0100h = 65,278 bytes. A top at or below
    // 0100h leaves no room, and the size check then rejects every image.
    const uint16_t stackTop = setting.stackTop;
    // The image may use what lies below the stack's zero word.
    const size_t largestImage = stackTop > kImageOrigin ? stackTop - kImageOrigin : 0;
    // An even top also keeps the second byte of the zero word, at stackTop + 1, from passing
    // FFFFh.
    if (stackTop % 2 != 0) {
        throw std::runtime_error("the stack's top must be even");
    }
    if (image.empty() || image.size() > largestImage) {
        throw std::runtime_error("a .COM image holds 1 to " + std::to_string(largestImage) + " bytes, not " +
                                 std::to_string(image.size()));
    }
    uint8_t* m = memory_.get();
    // The fill must come first: the prefix, the image and the stack word are then written over it.
    std::memset(m, kUnloaded, kSegmentSize);

    // The program segment prefix, as far as a program may look at it.
    std::memset(m, 0, kImageOrigin);
    m[0x00] = 0xCD; // INT 20h
    m[0x01] = dos::kTerminateInterrupt;
    m[0x02] = 0x00; // first segment beyond the program's memory: A000h
    m[0x03] = 0xA0;
    m[0x50] = 0xCD; // INT 21h, RETF
    m[0x51] = dos::kDosInterrupt;
    m[0x52] = 0xCB;
    // Bytes 5Ch and 6Ch stay 0, the default drive; the 11 blanks after each are the 8-byte name
    // and the 3-byte extension.
    std::memset(m + 0x5D, ' ', 11); // two empty FCBs from the command line
    std::memset(m + 0x6D, ' ', 11);
    m[0x80] = 0; // the command tail: empty
    m[0x81] = 0x0D;
    std::memcpy(m + kImageOrigin, image.data(), image.size());
    // SP starts here, so a final near RET pops 0000h and runs the INT 20h at the prefix's start,
    // which onInterrupt() turns into terminate(0).
    m[stackTop] = 0; // the word a RET to the prefix's INT 20h takes
    m[stackTop + 1] = 0;

    // Stays outside the try block: if opening fails there is no engine to close.
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "opening the x86 emulator");
    try {
        // The engine works directly on this host block, so what a service writes into a record or
        // transfer area is visible to the program without copying.
        check(uc_mem_map_ptr(uc_, kSegmentBase, kSegmentSize, UC_PROT_ALL, m), "mapping the segment");
        uc_hook hook;
        // A begin address above the end address (1, 0) makes a hook apply everywhere. The hook
        // handles are not kept, because the hooks last as long as the engine.
        check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&DosEmulator::onIn), this, 1, 0,
                          UC_X86_INS_IN),
              "hooking IN");
        check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&DosEmulator::onOut), this, 1, 0,
                          UC_X86_INS_OUT),
              "hooking OUT");
        check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&DosEmulator::onInterrupt), this, 1, 0),
              "hooking interrupts");
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&DosEmulator::onBadAccess), this, 1,
                          0),
              "hooking accesses outside the segment");
        const int segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS};
        for (const int reg : segments) {
            uint16_t value = kSegment;
            check(uc_reg_write(uc_, reg, &value), "setting a segment register");
        }
        // Cleared at full 32-bit width, since the program's 16-bit code also uses the upper
        // halves.
        const int cleared[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                               UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
        for (const int reg : cleared) {
            uint32_t zero = 0;
            check(uc_reg_write(uc_, reg, &zero), "clearing a register");
        }
        uint32_t sp = stackTop;
        check(uc_reg_write(uc_, UC_X86_REG_ESP, &sp), "setting SP");
        uint32_t flags = 0x0202; // interrupts enabled
        check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags), "setting FLAGS");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the engine is closed here; memory_
        // then frees itself as a member.
        uc_close(uc_);
        throw;
    }
}

// The engine closes before the members are destroyed, so the mapped memory outlives its user.
DosEmulator::~DosEmulator()
{
    uc_close(uc_);
}

std::vector<uint8_t> DosEmulator::readImage(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read the image " + path);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void DosEmulator::run()
{
    // Linear addresses: 16-bit mode starts at CS * 16 + IP and never stops
    // on an address of its own.
    const uc_err error = uc_emu_start(uc_, kSegmentBase + kImageOrigin, UINT64_MAX, 0, 0);
    // A reason already recorded by a hook is more exact than the engine's error code, so it is
    // kept.
    if (error != UC_ERR_OK && fault_.empty()) {
        fault_ = std::string("the processor stopped: ") + uc_strerror(error) + " at " + where();
    }
    if (fault_.empty()) {
        fault_ = "the emulation ended without the program terminating, at " + where();
    }
}

uint32_t DosEmulator::onIn(uc_struct*, uint32_t port, int size, void* self)
{
    // The ports are eight bits wide: a wider access is one access per byte.
    PortBus& ports = static_cast<DosEmulator*>(self)->platform_.ports;
    uint32_t value = 0;
    // Low byte first: 34h from port and 12h from port + 1 give 1234h. The cast wraps port FFFFh +
    // 1 to 0.
    for (int i = 0; i < size; ++i) {
        value |= uint32_t{ports.in(static_cast<uint16_t>(port + i))} << (8 * i);
    }
    return value;
}

void DosEmulator::onOut(uc_struct*, uint32_t port, int size, uint32_t value, void* self)
{
    PortBus& ports = static_cast<DosEmulator*>(self)->platform_.ports;
    // The mirror of onIn(): 1234h sends 34h to port, then 12h to port + 1.
    for (int i = 0; i < size; ++i) {
        ports.out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    }
}

void DosEmulator::onInterrupt(uc_struct*, uint32_t number, void* context)
{
    auto* self = static_cast<DosEmulator*>(context);
    switch (number) {
    case dos::kFastConsoleOutput:
        self->platform_.console.putByte(static_cast<uint8_t>(self->reg16(UC_X86_REG_AX)));
        return;
    case dos::kDosInterrupt:
        self->dosCall();
        return;
    case dos::kTerminateInterrupt:
        self->platform_.process.terminate(0);
        return; // not reached: termination does not come back
    default:
        // Processor exceptions arrive here too, with IP on the instruction.
        self->stop("interrupt " + hex(number, 2) + " at " + self->where());
        return;
    }
}

bool DosEmulator::onBadAccess(uc_struct*, int type, uint64_t address, int size, int64_t, void* context)
{
    auto* self = static_cast<DosEmulator*>(context);
    const char* what = type == UC_MEM_FETCH_UNMAPPED ? "fetch" : type == UC_MEM_WRITE_UNMAPPED ? "write" : "read";
    self->stop(std::string(what) + " of " + std::to_string(size) + " bytes at " + hex(unsigned(address), 5) +
               ", outside the segment, near " + self->where());
    // False tells Unicorn the access was not repaired, so emulation ends with an error; run()
    // still reports the reason given to stop().
    return false;
}

void DosEmulator::dosCall()
{
    const uint16_t ax = reg16(UC_X86_REG_AX);
    const uint8_t function = static_cast<uint8_t>(ax >> 8);
    const uint8_t al = static_cast<uint8_t>(ax);
    switch (function) {
    case dos::kDisplayString: {
        // Only the first byte is checked here, because the length is unknown until the '$' is
        // found; the search is limited to the bytes left in the segment.
        uint8_t* text = atDsDx(1);
        const size_t room = text == nullptr ? 0 : memory_.get() + kSegmentSize - text;
        if (text == nullptr || std::memchr(text, '$', room) == nullptr) {
            stop("function 09h: no '$' before the end of the segment, at " + where());
            return;
        }
        platform_.console.displayString(text);
        return;
    }
    case dos::kBufferedInput: {
        uint8_t* record = atDsDx(sizeof(LineInputRecord));
        if (record == nullptr) {
            stop("function 0Ah: the record runs past the segment, at " + where());
            return;
        }
        platform_.console.bufferedInput(*reinterpret_cast<LineInputRecord*>(record));
        return;
    }
    case dos::kFlushKeyboard:
        // AL names an input function to call after the flush; the program
        // names none.
        if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0A) {
            stop("function 0Ch with AL = " + hex(al, 2) + " is not emulated, at " + where());
            return;
        }
        platform_.console.flushTypeAhead();
        return;
    case dos::kSetTransferAddress: {
        // The transfer's length is not known yet, so only the start is checked; fileCall() tests
        // the end against the record size at each read or write.
        uint8_t* area = atDsDx(1);
        if (area == nullptr) {
            stop("function 1Ah: the transfer area lies outside the segment, at " + where());
            return;
        }
        transferOffset_ = static_cast<uint16_t>(area - memory_.get());
        platform_.files.setTransferAddress(area);
        return;
    }
    case dos::kCreateFile:
    case dos::kOpenFile:
    case dos::kWriteSequential:
    case dos::kReadSequential:
    case dos::kCloseFile:
        fileCall(function);
        return;
    case dos::kGetVersion: {
        // A dosMajor of 3 gives AX = 0003h.
        uint32_t version = setting_.dosMajor; // AL major, AH minor 0
        uint32_t zero = 0;
        uc_reg_write(uc_, UC_X86_REG_AX, &version);
        uc_reg_write(uc_, UC_X86_REG_BX, &zero);
        uc_reg_write(uc_, UC_X86_REG_CX, &zero);
        return;
    }
    case dos::kTerminate:
        platform_.process.terminate(al);
        return; // not reached: termination does not come back
    default:
        stop("function " + hex(function, 2) + " is not emulated, at " + where());
        return;
    }
}

void DosEmulator::fileCall(uint8_t function)
{
    uint8_t* record = atDsDx(sizeof(FileControlBlock));
    if (record == nullptr) {
        stop("function " + hex(function, 2) + ": the FCB runs past the segment, at " + where());
        return;
    }
    auto& fcb = *reinterpret_cast<FileControlBlock*>(record);
    FileServices& files = platform_.files;
    switch (function) {
    case dos::kCreateFile:
        setAl(files.createFile(fcb));
        return;
    case dos::kOpenFile:
        setAl(files.openFile(fcb));
        return;
    case dos::kWriteSequential:
    case dos::kReadSequential:
        // The sum is wider than 16 bits and cannot wrap: offset FFC0h plus a record of 80h is
        // 10040h, not 0040h. On a refusal the file service is not called and no data moves.
        if (size_t{transferOffset_} + fcb.recordSize > kSegmentSize) {
            setAl(kSegmentWrap);
            return;
        }
        setAl(function == dos::kWriteSequential ? files.writeSequential(fcb) : files.readSequential(fcb));
        return;
    // Only close gets here, as dosCall() passes on just five functions. The service returns no
    // result, so AL reports success.
    default:
        files.closeFile(fcb);
        setAl(kDosSuccess);
        return;
    }
}

// Works from the linear address, so a changed DS is accepted if the whole range still lies in the
// segment: DS one above kSegment with DX = 0 gives offset 10h. Callers must test for nullptr.
uint8_t* DosEmulator::atDsDx(size_t size)
{
    const uint64_t linear = uint64_t{reg16(UC_X86_REG_DS)} * 16 + reg16(UC_X86_REG_DX);
    if (linear < kSegmentBase || linear + size > kSegmentBase + kSegmentSize) {
        return nullptr;
    }
    return memory_.get() + (linear - kSegmentBase);
}

uint16_t DosEmulator::reg16(int reg)
{
    // Starts at zero because reading a 16-bit register fills only two of the four bytes.
    uint32_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return static_cast<uint16_t>(value);
}

void DosEmulator::setAl(uint8_t value)
{
    // Writes AL alone; AH keeps the function number the program put there.
    uint32_t al = value;
    uc_reg_write(uc_, UC_X86_REG_AL, &al);
}

// The first reason wins. The calling hook keeps running after this, so it must return without
// touching the platform.
void DosEmulator::stop(const std::string& why)
{
    if (fault_.empty()) {
        fault_ = why;
    }
    uc_emu_stop(uc_);
}

std::string DosEmulator::where()
{
    return hex(reg16(UC_X86_REG_CS), 4) + ":" + hex(reg16(UC_X86_REG_IP), 4);
}

} // namespace tavlin
