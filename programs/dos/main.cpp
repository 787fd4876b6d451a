// tavlin60.com and tavlin70.com: the program on MS-DOS with the line
// controller at TAVLIN_CONTROLLER_BASE, created once in static storage, and
// the table through which a machine holding the image finds its state.
#include "terminal/program.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/program_layout.h"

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

using tavlin::program;

extern "C" {

// Named by the start-up code's header; filled in by the static constructors.
extern const void* const tavlinProgramLayout[];
__attribute__((used)) const void* const tavlinProgramLayout[] = {
    program.capture.fillCountAt(),
    program.capture.isOpenAt(),
    &program.flags.echoMode,
    &program.flags.printMode,
    &program.flags.autoLineFeed,
    &program.line.ModeByte,
    &program.line.RateCode,
    program.console.intensityAt(),
    program.capture.contents(),
    program.options.rtsPrompt.message,
    program.options.echoPrompt.message,
    program.options.printModePrompt.message,
    program.options.autoLineFeedPrompt.message,
    program.format.ratePrompt.message,
    program.format.charLengthPrompt.message,
    program.format.stopBitsPrompt.message,
    program.format.parityPrompt.message,
    program.options.rtsPrompt.defaultAnswer.valueAt(),
    program.options.echoPrompt.defaultAnswer.valueAt(),
    program.options.printModePrompt.defaultAnswer.valueAt(),
    program.options.autoLineFeedPrompt.defaultAnswer.valueAt(),
    program.format.ratePrompt.defaultAnswer.valueAt(),
    program.format.charLengthPrompt.defaultAnswer.valueAt(),
    program.format.stopBitsPrompt.defaultAnswer.valueAt(),
    program.format.parityPrompt.defaultAnswer.valueAt(),
};
static_assert(sizeof(tavlinProgramLayout) / sizeof(tavlinProgramLayout[0]) == tavlin::dos::kLayoutFieldCount,
              "one address per layout field");

[[noreturn]] void tavlinMain()
{
    program.run();
}

} // extern "C"
