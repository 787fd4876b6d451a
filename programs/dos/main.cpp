// tavlin60.com and tavlin70.com: the program on MS-DOS with the line
// controller at TAVLIN_CONTROLLER_BASE, created once in static storage (the
// tests find it by its section in the link map).
#include "platform/dos/dos_platform.h"
#include "terminal/program.h"

#ifndef TAVLIN_CONTROLLER_BASE
#error "TAVLIN_CONTROLLER_BASE must name the line controller's port base"
#endif

namespace tavlin {
namespace {

DosPortBus ports;
DosConsole console;
DosFiles files;
DosProcess process;

Program program(Platform{ports, console, files, process}, TAVLIN_CONTROLLER_BASE);

} // namespace
} // namespace tavlin

extern "C" {

[[noreturn]] void tavlinMain()
{
    tavlin::program.run();
}

} // extern "C"
