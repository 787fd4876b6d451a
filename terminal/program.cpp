#include "terminal/program.h"

namespace tavlin {

Program::Program(const Platform& platform, uint16_t controllerBase)
    : services_(platform.console), process_(platform.process), line_(platform.ports, controllerBase),
      keyboard_(platform.ports), console_(platform.console), flags_(), help_(console_, controllerBase),
      capture_(console_, keyboard_, line_), disk_(capture_, console_, platform.console, platform.files),
      answers_(console_, keyboard_), options_(answers_, console_, line_, flags_), format_(answers_, console_, line_),
      functionKeys_(capture_, disk_, options_, format_, help_),
      terminal_(line_, keyboard_, console_, flags_, capture_, functionKeys_)
{
}
void Program::run()
{
    // The buffer starts closed and empty by construction.
    line_.initController();
    line_.discardPendingByte();
    services_.flushTypeAhead();
    help_.showHelp();

    terminal_.runTerminal();

    console_.setFullIntensity();
    line_.stopController();
    services_.flushTypeAhead();
    process_.terminate(0);
    // Termination does not come back; a platform that broke that rule
    // must not run on into whatever follows.
    __builtin_unreachable();
}

} // namespace tavlin
