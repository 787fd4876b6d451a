// The probe of the program's layout as the MS-DOS images lay it out: built
// with their flags, never linked into them. Each slot is a pointer to a data
// member, which the i386 ABI stores as the member's offset; the test support
// cuts the slots out of the object file (tests/dos/layout_probe.h).
//
// Some members are private. The program declares nothing for the tests:
// names in an explicit instantiation are not access-checked, so Reach hands
// out a pointer to any member through a friend of the tag's.
#include <stddef.h>

#include "terminal/program.h"
#include "tests/dos/layout_probe.h"

namespace tavlin::testing::dos {

template <typename Tag, typename Tag::Type Member>
struct Reach {
    friend constexpr typename Tag::Type reached(Tag) { return Member; }
};

#define TAVLIN_REACH(name, type, member)                                                                               \
    struct name {                                                                                                      \
        using Type = type;                                                                                             \
        friend constexpr Type reached(name);                                                                           \
    };                                                                                                                 \
    template struct Reach<name, member>;

TAVLIN_REACH(FillCount, uint16_t CaptureBuffer::*, &CaptureBuffer::fillCount_)
TAVLIN_REACH(IsOpen, bool CaptureBuffer::*, &CaptureBuffer::isOpen_)
TAVLIN_REACH(Store, uint8_t (CaptureBuffer::*)[CaptureBuffer::kCapacity + 1], &CaptureBuffer::store_)
TAVLIN_REACH(TheIntensity, Intensity Console::*, &Console::intensity_)
TAVLIN_REACH(DefaultMessage, char* PromptDefault::*, &PromptDefault::message_)
TAVLIN_REACH(DefaultPlace, size_t PromptDefault::*, &PromptDefault::place_)

#undef TAVLIN_REACH

template <typename Outer, typename Inner>
using MemberOf = Inner Outer::*;

struct LayoutProbe {
    MemberOf<Program, CaptureBuffer> capture;
    FillCount::Type fillCount;
    IsOpen::Type isOpen;
    Store::Type store;
    MemberOf<Program, TerminalFlags> flags;
    MemberOf<TerminalFlags, uint8_t> echoMode, printMode, autoLineFeed;
    MemberOf<Program, SerialController> line;
    MemberOf<SerialController, uint8_t> modeByte, rateCode;
    MemberOf<Program, Console> console;
    TheIntensity::Type intensity;
    MemberOf<Program, OptionPrompts> options;
    MemberOf<Program, LineFormatPrompts> format;
    MemberOf<OptionPrompts, decltype(OptionPrompts::rtsPrompt)> rtsPrompt;
    MemberOf<OptionPrompts, decltype(OptionPrompts::echoPrompt)> echoPrompt;
    MemberOf<OptionPrompts, decltype(OptionPrompts::printModePrompt)> printModePrompt;
    MemberOf<OptionPrompts, decltype(OptionPrompts::autoLineFeedPrompt)> autoLineFeedPrompt;
    MemberOf<LineFormatPrompts, decltype(LineFormatPrompts::ratePrompt)> ratePrompt;
    MemberOf<LineFormatPrompts, decltype(LineFormatPrompts::charLengthPrompt)> charLengthPrompt;
    MemberOf<LineFormatPrompts, decltype(LineFormatPrompts::stopBitsPrompt)> stopBitsPrompt;
    MemberOf<LineFormatPrompts, decltype(LineFormatPrompts::parityPrompt)> parityPrompt;
    MemberOf<decltype(OptionPrompts::rtsPrompt), PromptDefault> rtsDefault;
    MemberOf<decltype(OptionPrompts::echoPrompt), PromptDefault> echoDefault;
    MemberOf<decltype(OptionPrompts::printModePrompt), PromptDefault> printModeDefault;
    MemberOf<decltype(OptionPrompts::autoLineFeedPrompt), PromptDefault> autoLineFeedDefault;
    MemberOf<decltype(LineFormatPrompts::ratePrompt), PromptDefault> rateDefault;
    MemberOf<decltype(LineFormatPrompts::charLengthPrompt), PromptDefault> charLengthDefault;
    MemberOf<decltype(LineFormatPrompts::stopBitsPrompt), PromptDefault> stopBitsDefault;
    MemberOf<decltype(LineFormatPrompts::parityPrompt), PromptDefault> parityDefault;
    DefaultMessage::Type defaultMessage;
    DefaultPlace::Type defaultPlace;
};

static_assert(sizeof(LayoutProbe) == 4 * kProbeSlotCount, "one 32-bit offset per slot");
static_assert(offsetof(LayoutProbe, rtsPrompt) == 4 * kPromptAt);
static_assert(offsetof(LayoutProbe, rtsDefault) == 4 * kDefaultAt);
static_assert(offsetof(LayoutProbe, defaultPlace) == 4 * kDefaultPlace);

} // namespace tavlin::testing::dos

extern "C" {
extern const tavlin::testing::dos::LayoutProbe tavlinLayoutProbe;
__attribute__((used)) const tavlin::testing::dos::LayoutProbe tavlinLayoutProbe = {
    &tavlin::Program::capture,
    reached(tavlin::testing::dos::FillCount{}),
    reached(tavlin::testing::dos::IsOpen{}),
    reached(tavlin::testing::dos::Store{}),
    &tavlin::Program::flags,
    &tavlin::TerminalFlags::echoMode,
    &tavlin::TerminalFlags::printMode,
    &tavlin::TerminalFlags::autoLineFeed,
    &tavlin::Program::line,
    &tavlin::SerialController::ModeByte,
    &tavlin::SerialController::RateCode,
    &tavlin::Program::console,
    reached(tavlin::testing::dos::TheIntensity{}),
    &tavlin::Program::options,
    &tavlin::Program::format,
    &tavlin::OptionPrompts::rtsPrompt,
    &tavlin::OptionPrompts::echoPrompt,
    &tavlin::OptionPrompts::printModePrompt,
    &tavlin::OptionPrompts::autoLineFeedPrompt,
    &tavlin::LineFormatPrompts::ratePrompt,
    &tavlin::LineFormatPrompts::charLengthPrompt,
    &tavlin::LineFormatPrompts::stopBitsPrompt,
    &tavlin::LineFormatPrompts::parityPrompt,
    &decltype(tavlin::OptionPrompts::rtsPrompt)::defaultAnswer,
    &decltype(tavlin::OptionPrompts::echoPrompt)::defaultAnswer,
    &decltype(tavlin::OptionPrompts::printModePrompt)::defaultAnswer,
    &decltype(tavlin::OptionPrompts::autoLineFeedPrompt)::defaultAnswer,
    &decltype(tavlin::LineFormatPrompts::ratePrompt)::defaultAnswer,
    &decltype(tavlin::LineFormatPrompts::charLengthPrompt)::defaultAnswer,
    &decltype(tavlin::LineFormatPrompts::stopBitsPrompt)::defaultAnswer,
    &decltype(tavlin::LineFormatPrompts::parityPrompt)::defaultAnswer,
    reached(tavlin::testing::dos::DefaultMessage{}),
    reached(tavlin::testing::dos::DefaultPlace{}),
};
}
