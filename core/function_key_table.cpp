/*
 * Ties each function key slot to the call that carries it out, through lambdas that capture
 * nothing and so convert to the table's plain function pointers.
 */
#include "core/function_key_table.h"

#include "core/program.h"

namespace tavlin {

namespace {

void emptyCommand(Program&) {}

} // namespace

// The order is what binds a key to its command: meaningOf() subtracts the first function key's
// code, so F5 becomes slot 4 and runs sendBuffer(). Keys without a command need emptyCommand,
// because a slot left out at the end would hold a null pointer.
const Command FunctionKeyTable[kFunctionKeyCount] = {
    [](Program& p) { p.capture.openBuffer(); },     // F1
    [](Program& p) { p.capture.closeBuffer(); },    // F2
    [](Program& p) { p.capture.showBuffer(); },     // F3
    [](Program& p) { p.disk.saveBuffer(); },        // F4
    [](Program& p) { p.capture.sendBuffer(); },     // F5
    [](Program& p) { p.disk.loadBuffer(); },        // F6
    [](Program& p) { p.options.askRts(); },         // F7
    emptyCommand,                                   // F8
    [](Program& p) { p.options.askEcho(); },        // F9
    [](Program& p) { p.options.askPrintMode(); },   // F10
    [](Program& p) { p.options.askAutoLineFeed(); },// F11
    [](Program& p) { p.format.askRate(); },         // F12
    [](Program& p) { p.format.askCharLength(); },   // F13
    [](Program& p) { p.format.askStopBits(); },     // F14
    [](Program& p) { p.format.askParity(); },       // F15
    emptyCommand,                                   // F16
    emptyCommand,                                   // F17
    emptyCommand,                                   // F18
    emptyCommand,                                   // F19
    [](Program& p) { p.help.showHelp(); },          // F20
};

} // namespace tavlin
