// The commands of F1 to F20, slot n for F(n+1).
#pragma once

#include "core/keyboard.h"

namespace tavlin {

class Program;

using Command = void (*)(Program&);

extern const Command FunctionKeyTable[kFunctionKeyCount];

} // namespace tavlin
