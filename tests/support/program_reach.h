// The tests' own way into the program, which keeps its parts and their state
// private and declares nothing for the tests: a tag per member the views read,
// each handing out a pointer to that member. Names in an explicit
// instantiation are not access-checked, so Reach defines the tag's friend
// `reached` with the member's pointer. Included by one file of a binary only
// (native_view.cpp; tests/dos/layout_probe.cpp, built alone for the MS-DOS
// layout), since each include instantiates Reach again.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "terminal/program.h"

namespace tavlin::testing::reach {

template <typename Tag, typename Tag::Type Member>
struct Reach {
    friend constexpr typename Tag::Type reached(Tag) { return Member; }
};

// A tag for the member `name` of Outer, of type Inner.
#define TAVLIN_REACH(Tag, OuterType, InnerType, name)                                                                  \
    struct Tag {                                                                                                       \
        using Outer = OuterType;                                                                                       \
        using Inner = InnerType;                                                                                       \
        using Type = Inner Outer::*;                                                                                   \
        friend constexpr Type reached(Tag);                                                                            \
    };                                                                                                                 \
    template struct Reach<Tag, &OuterType::name>;

// The parts of the program the views read.
TAVLIN_REACH(Capture, Program, CaptureBuffer, capture_)
TAVLIN_REACH(Flags, Program, TerminalFlags, flags_)
TAVLIN_REACH(Line, Program, SerialController, line_)
TAVLIN_REACH(TheConsole, Program, Console, console_)
TAVLIN_REACH(Options, Program, OptionPrompts, options_)
TAVLIN_REACH(Format, Program, LineFormatPrompts, format_)

// The state inside them.
TAVLIN_REACH(FillCount, CaptureBuffer, uint16_t, fillCount_)
TAVLIN_REACH(IsOpen, CaptureBuffer, bool, isOpen_)
TAVLIN_REACH(Store, CaptureBuffer, uint8_t[CaptureBuffer::kCapacity + 1], store_)
TAVLIN_REACH(ModeByte, SerialController, uint8_t, modeByte_)
TAVLIN_REACH(RateCode, SerialController, uint8_t, rateCode_)
TAVLIN_REACH(TheIntensity, Console, Intensity, intensity_)
TAVLIN_REACH(RtsPrompt, OptionPrompts, Prompt<sizeof(kRtsPrompt)>, rtsPrompt_)
TAVLIN_REACH(EchoPrompt, OptionPrompts, Prompt<sizeof(kEchoPrompt)>, echoPrompt_)
TAVLIN_REACH(PrintModePrompt, OptionPrompts, Prompt<sizeof(kPrintModePrompt)>, printModePrompt_)
TAVLIN_REACH(AutoLineFeedPrompt, OptionPrompts, Prompt<sizeof(kAutoLineFeedPrompt)>, autoLineFeedPrompt_)
TAVLIN_REACH(RatePrompt, LineFormatPrompts, Prompt<sizeof(kRatePrompt.text)>, ratePrompt_)
TAVLIN_REACH(CharLengthPrompt, LineFormatPrompts, Prompt<sizeof(kCharLengthPrompt)>, charLengthPrompt_)
TAVLIN_REACH(StopBitsPrompt, LineFormatPrompts, Prompt<sizeof(kStopBitsPrompt)>, stopBitsPrompt_)
TAVLIN_REACH(ParityPrompt, LineFormatPrompts, Prompt<sizeof(kParityPrompt)>, parityPrompt_)
TAVLIN_REACH(DefaultMessage, PromptDefault, char*, message_)
TAVLIN_REACH(DefaultPlace, PromptDefault, size_t, place_)

#undef TAVLIN_REACH

// The member of `object` that Tag names, as const as the object.
template <typename Tag>
const typename Tag::Inner& in(const typename Tag::Outer& object)
{
    return object.*reached(Tag{});
}

} // namespace tavlin::testing::reach
