/*
 * Builds a software machine with one edition of the program on it and drives the two for a test.
 * The constructor settles the edition; from then on view(), start() and entry() branch on whether
 * dos_ is set, so a test makes the same calls for both. The driving calls return the scenario and
 * so chain: input is queued first, then run() lets the program take it. The rest prints log
 * entries for failure messages and builds the bytes and port logs that a test expects.
 */
#include "tests/support/scenario.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "tests/support/native_view.h"
#include "tests/support/system_texts.h"

#if defined(TAVLIN_HAVE_DOS_EDITION)
#include "tests/support/dos_edition.h"
#endif

namespace tavlin {

namespace {

// The quote and the backslash are escaped as well, so that the printed text stands for one byte
// sequence: ESC ")" comes out as \x1B) between quotes.
void printBytes(const std::string& bytes, std::ostream* out)
{
    static const char kHex[] = "0123456789ABCDEF";
    *out << '"';
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            *out << c;
        } else {
            *out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
        }
    }
    *out << '"';
}

} // namespace

// Reads as "in 0x61 -> 0x05" or "out 0x67 <- 0x27". The port is shown by its low byte alone.
void PrintTo(const PortAccess& access, std::ostream* out)
{
    static const char kHex[] = "0123456789ABCDEF";
    *out << (access.direction == PortAccess::In ? "in " : "out ") << "0x" << kHex[(access.port >> 4) & 0xF]
         << kHex[access.port & 0xF] << (access.direction == PortAccess::In ? " -> " : " <- ") << "0x"
         << kHex[access.value >> 4] << kHex[access.value & 0xF];
}

void PrintTo(const MachineEvent& event, std::ostream* out)
{
    switch (event.kind) {
    case MachineEvent::Screen:
        *out << "screen ";
        break;
    case MachineEvent::Transmit:
        *out << "transmit ";
        break;
    case MachineEvent::Flush:
        *out << "flush";
        return;
    }
    printBytes(event.bytes, out);
}

void PrintTo(Wait wait, std::ostream* out)
{
    switch (wait) {
    case Wait::None:
        *out << "not waiting";
        return;
    case Wait::MainLoop:
        *out << "main loop";
        return;
    case Wait::Key:
        *out << "key";
        return;
    case Wait::Transmit:
        *out << "transmit";
        return;
    case Wait::LineInput:
        *out << "line input";
        return;
    }
    *out << "wait " << static_cast<int>(wait);
}

void PrintTo(const ConsoleWrite& write, std::ostream* out)
{
    switch (write.service) {
    case ConsoleService::PutByte:
        *out << "byte output ";
        break;
    case ConsoleService::DisplayString:
        *out << "display string ";
        break;
    case ConsoleService::LineInputEcho:
        *out << "line input echo ";
        break;
    }
    printBytes(write.bytes, out);
}

} // namespace tavlin

namespace tavlin::testing {

Edition editionUnderTest()
{
    const char* name = std::getenv("TAVLIN_EDITION");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "native") == 0) {
        return Edition::Native;
    }
    if (std::strcmp(name, "dos") == 0) {
        return Edition::Dos;
    }
    // An unknown name stops the run; falling back to native would report results for an edition
    // nobody asked for.
    throw std::invalid_argument(std::string("TAVLIN_EDITION names no edition: ") + name);
}

Scenario::Scenario(uint16_t controllerBase, SoftwareMachine::Line line)
    : Scenario(controllerBase, line, editionUnderTest())
{
}

Scenario::Scenario(uint16_t controllerBase, SoftwareMachine::Line line, Edition edition) : machine(controllerBase, line)
{
    machine.runawayAccesses = kRunawayAccesses;
    if (edition == Edition::Dos) {
#if defined(TAVLIN_HAVE_DOS_EDITION)
        // program_ and view_ stay null on this path, so code that uses them has to test dos_
        // first.
        dos_.reset(new DosEdition(machine.platform(), controllerBase));
        return;
#else
        throw std::runtime_error("this build has no MS-DOS edition (no x86 emulator)");
#endif
    }
    program_ = std::make_unique<Program>(machine.platform(), controllerBase);
    view_ = std::make_unique<NativeView>(*program_);
}

Scenario::~Scenario() = default;

void DosEditionDeleter::operator()(DosEdition* edition) const
{
#if defined(TAVLIN_HAVE_DOS_EDITION)
    delete edition;
#else
    (void)edition; // never made in this build
#endif
}

ProgramView& Scenario::view()
{
#if defined(TAVLIN_HAVE_DOS_EDITION)
    if (dos_) {
        return *dos_;
    }
#endif
    return *view_;
}

// The machine is handed a plain function and one pointer, so start() passes the scenario itself
// through self.
void Scenario::entry(void* self)
{
    auto* scenario = static_cast<Scenario*>(self);
#if defined(TAVLIN_HAVE_DOS_EDITION)
    if (scenario->dos_) {
        scenario->dos_->run();
        return;
    }
#endif
    scenario->program_->run();
}

Scenario& Scenario::start()
{
#if defined(TAVLIN_HAVE_DOS_EDITION)
    if (dos_) {
        machine.start(&Scenario::entry, this, DosEdition::kFiberStack);
        return *this;
    }
#endif
    machine.start(&Scenario::entry, this);
    return *this;
}

Scenario& Scenario::lineSends(const std::string& text)
{
    machine.line.offer(text);
    return *this;
}

Scenario& Scenario::press(uint8_t code)
{
    machine.keys.press(code);
    return *this;
}

Scenario& Scenario::type(const std::string& codes)
{
    machine.keys.press(codes);
    return *this;
}

Scenario& Scenario::run()
{
    machine.run();
    return *this;
}

// SessionChecker keeps its position in the port log between steps, so clearing the records under a
// running checker would make it skip accesses.
Scenario& Scenario::clearRecords()
{
    machine.screen.clear();
    machine.line.clearSent();
    machine.ports.clear();
    machine.events.clear();
    return *this;
}

std::string bytes(std::initializer_list<std::string> pieces)
{
    std::string out;
    for (const std::string& piece : pieces) {
        out += piece;
    }
    return out;
}

// Overwrites the two digits in front of the first "H" of the form " 60H ": base 0x80 gives " 80H
// ". The text must hold that pattern, since a failed find plus one is 0 and the first two
// characters would be replaced instead.
std::string helpScreen(uint16_t controllerBase)
{
    std::string help = kHelp60;
    const size_t digits = help.find(" 60H ") + 1;
    help[digits] = "0123456789ABCDEF"[(controllerBase >> 4) & 0xF];
    help[digits + 1] = "0123456789ABCDEF"[controllerBase & 0xF];
    return help;
}

PortLog accesses(std::initializer_list<PortLog> pieces)
{
    PortLog out;
    for (const PortLog& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

PortLog keyTaken(uint8_t code)
{
    return {portIn(0x41, 0x01), portIn(0x40, code)};
}

PortLog keyWait()
{
    return {portIn(0x41, 0x00), portIn(0x41, 0x00)};
}

PortLog loopWait(uint16_t controllerBase)
{
    const uint16_t status = static_cast<uint16_t>(controllerBase + 1);
    return {portIn(status, 0x01), portIn(0x41, 0x00), portIn(status, 0x01)};
}

// Both mode bytes go to the same port, base + 6, so their order is what tells them apart. Rate
// code 14 gives the second byte 0x3E.
PortLog initWrites(uint16_t controllerBase, uint8_t modeByte, uint8_t rateCode)
{
    const uint16_t mode = static_cast<uint16_t>(controllerBase + 6);
    return {portOut(mode, modeByte), portOut(mode, static_cast<uint8_t>(0x30 | rateCode)),
            portOut(static_cast<uint16_t>(controllerBase + 7), 0x27)};
}

} // namespace tavlin::testing
