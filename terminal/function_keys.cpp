/*
 * A table of function pointers turns a slot number into a call on one of the parts held by
 * reference. A command runs to its end before run() returns, so one that waits for a key holds up
 * the caller meanwhile.
 */
#include "terminal/function_keys.h"

namespace tavlin {

namespace {

// Fills the slots without a command, so that run() needs no test before its call.
void emptyCommand(FunctionKeys&) {}

} // namespace

void FunctionKeys::run(uint8_t slot)
{
    kCommands[slot](*this);
}

// The position is the mapping: slot 11 is F12. Leaving out an entry would shift the later keys and
// leave a null pointer at the end.
const FunctionKeys::Command FunctionKeys::kCommands[kFunctionKeyCount] = {
    [](FunctionKeys& k) { k.capture_.openBuffer(); },      // F1
    [](FunctionKeys& k) { k.capture_.closeBuffer(); },     // F2
    [](FunctionKeys& k) { k.capture_.showBuffer(); },      // F3
    [](FunctionKeys& k) { k.disk_.saveBuffer(); },         // F4
    [](FunctionKeys& k) { k.capture_.sendBuffer(); },      // F5
    [](FunctionKeys& k) { k.disk_.loadBuffer(); },         // F6
    [](FunctionKeys& k) { k.options_.askRts(); },          // F7
    emptyCommand,                                          // F8
    [](FunctionKeys& k) { k.options_.askEcho(); },         // F9
    [](FunctionKeys& k) { k.options_.askPrintMode(); },    // F10
    [](FunctionKeys& k) { k.options_.askAutoLineFeed(); }, // F11
    [](FunctionKeys& k) { k.format_.askRate(); },          // F12
    [](FunctionKeys& k) { k.format_.askCharLength(); },    // F13
    [](FunctionKeys& k) { k.format_.askStopBits(); },      // F14
    [](FunctionKeys& k) { k.format_.askParity(); },        // F15
    emptyCommand,                                          // F16
    emptyCommand,                                          // F17
    emptyCommand,                                          // F18
    emptyCommand,                                          // F19
    [](FunctionKeys& k) { k.help_.showHelp(); },           // F20
};

} // namespace tavlin
