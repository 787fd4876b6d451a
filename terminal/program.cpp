#include "terminal/program.h"

namespace tavlin {

Program::Program(const Platform& platform, uint16_t controllerBase)
    : services(platform.console), process(platform.process), line(platform.ports, controllerBase),
      keyboard(platform.ports), console(platform.console), flags(), help(console, controllerBase),
      capture(console, keyboard, line), disk(capture, console, platform.console, platform.files),
      answers(console, keyboard), options(answers, console, line, flags), format(answers, console, line),
      functionKeys(capture, disk, options, format, help),
      terminal(line, keyboard, console, flags, capture, functionKeys)
{
}
void Program::run()
{
    // The buffer starts closed and empty by construction.
    line.initController();
    line.discardPendingByte();
    services.flushTypeAhead();
    help.showHelp();

    terminal.runTerminal();

    console.setFullIntensity();
    line.stopController();
    services.flushTypeAhead();
    process.terminate(0);
    // Termination does not come back; a platform that broke that rule
    // must not run on into whatever follows.
    __builtin_unreachable();
}

} // namespace tavlin
