/*
 * Reads the state of a natively running program from its live objects, using in<...>() to step
 * from an object to one of its members. Nothing is cached, so each call shows the values of that
 * moment, and the program must outlive the view. Both prompt readers go through defaultOf(), which
 * finds the prompt's default object.
 */
#include "tests/support/native_view.h"

#include "tests/support/program_reach.h"

namespace tavlin::testing {

using namespace reach;

ProgramState NativeView::state()
{
    const CaptureBuffer& capture = in<Capture>(program_);
    const TerminalFlags& flags = in<Flags>(program_);
    const SerialController& line = in<Line>(program_);
    return ProgramState{in<FillCount>(capture), in<IsOpen>(capture),
                        flags.echoMode,         flags.printMode,
                        flags.autoLineFeed,     in<ModeByte>(line),
                        in<RateCode>(line),     static_cast<char>(in<TheIntensity>(in<TheConsole>(program_)))};
}

std::string NativeView::store(size_t from, size_t count)
{
    // No range check is made here: the caller must keep from + count within the store.
    return std::string(reinterpret_cast<const char*>(in<Store>(in<Capture>(program_))) + from, count);
}

uint8_t NativeView::promptDefault(PromptId prompt)
{
    return defaultOf(prompt).value();
}

std::string NativeView::promptText(PromptId prompt)
{
    const char* text = defaultOf(prompt).message();
    std::string out;
    // The '$' is the only stop, so every message must hold one; a message that starts with it
    // gives an empty string.
    for (; *text != '$'; ++text) {
        out.push_back(*text);
    }
    return out;
}

const PromptDefault& NativeView::defaultOf(PromptId prompt) const
{
    const OptionPrompts& options = in<Options>(program_);
    const LineFormatPrompts& format = in<Format>(program_);
    // There is no default label, so a compiler can warn about a PromptId without a case. Parity
    // leaves the switch for the last return, which gives every path a reference to return.
    switch (prompt) {
    case PromptId::Rts:
        return in<RtsPrompt>(options).defaultAnswer;
    case PromptId::Echo:
        return in<EchoPrompt>(options).defaultAnswer;
    case PromptId::PrintMode:
        return in<PrintModePrompt>(options).defaultAnswer;
    case PromptId::AutoLineFeed:
        return in<AutoLineFeedPrompt>(options).defaultAnswer;
    case PromptId::Rate:
        return in<RatePrompt>(format).defaultAnswer;
    case PromptId::CharLength:
        return in<CharLengthPrompt>(format).defaultAnswer;
    case PromptId::StopBits:
        return in<StopBitsPrompt>(format).defaultAnswer;
    case PromptId::Parity:
        break;
    }
    return in<ParityPrompt>(format).defaultAnswer;
}

} // namespace tavlin::testing
