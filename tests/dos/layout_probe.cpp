// The probe of the program's layout as the MS-DOS images lay it out: built
// with their flags, never linked into them. Each slot is a pointer to a data
// member, which the i386 ABI stores as the member's offset; the test support
// cuts the slots out of the object file (tests/dos/layout_probe.h). The
// members are reached as the native view reaches them
// (tests/support/program_reach.h).
#include <stddef.h>

#include "tests/dos/layout_probe.h"
#include "tests/support/program_reach.h"

namespace tavlin::testing::dos {

using namespace reach;

// A slot: the offset of the member Tag names in its outer object.
template <typename Tag>
using Slot = typename Tag::Type;
// A slot for a public member of Tag's member.
template <typename Tag, typename Inner>
using SlotIn = Inner Tag::Inner::*;

struct LayoutProbe {
    Slot<Capture> capture;
    Slot<FillCount> fillCount;
    Slot<IsOpen> isOpen;
    Slot<Store> store;
    Slot<Flags> flags;
    uint8_t TerminalFlags::*echoMode;
    uint8_t TerminalFlags::*printMode;
    uint8_t TerminalFlags::*autoLineFeed;
    Slot<Line> line;
    Slot<ModeByte> modeByte;
    Slot<RateCode> rateCode;
    Slot<TheConsole> console;
    Slot<TheIntensity> intensity;
    Slot<Options> options;
    Slot<Format> format;
    Slot<RtsPrompt> rtsPrompt;
    Slot<EchoPrompt> echoPrompt;
    Slot<PrintModePrompt> printModePrompt;
    Slot<AutoLineFeedPrompt> autoLineFeedPrompt;
    Slot<RatePrompt> ratePrompt;
    Slot<CharLengthPrompt> charLengthPrompt;
    Slot<StopBitsPrompt> stopBitsPrompt;
    Slot<ParityPrompt> parityPrompt;
    SlotIn<RtsPrompt, PromptDefault> rtsDefault;
    SlotIn<EchoPrompt, PromptDefault> echoDefault;
    SlotIn<PrintModePrompt, PromptDefault> printModeDefault;
    SlotIn<AutoLineFeedPrompt, PromptDefault> autoLineFeedDefault;
    SlotIn<RatePrompt, PromptDefault> rateDefault;
    SlotIn<CharLengthPrompt, PromptDefault> charLengthDefault;
    SlotIn<StopBitsPrompt, PromptDefault> stopBitsDefault;
    SlotIn<ParityPrompt, PromptDefault> parityDefault;
    Slot<DefaultMessage> defaultMessage;
    Slot<DefaultPlace> defaultPlace;
};

static_assert(sizeof(LayoutProbe) == 4 * kProbeSlotCount, "one 32-bit offset per slot");
static_assert(offsetof(LayoutProbe, rtsPrompt) == 4 * kPromptAt);
static_assert(offsetof(LayoutProbe, rtsDefault) == 4 * kDefaultAt);
static_assert(offsetof(LayoutProbe, defaultPlace) == 4 * kDefaultPlace);

} // namespace tavlin::testing::dos

extern "C" {
extern const tavlin::testing::dos::LayoutProbe tavlinLayoutProbe;
__attribute__((used)) const tavlin::testing::dos::LayoutProbe tavlinLayoutProbe = {
    reached(tavlin::testing::reach::Capture{}),
    reached(tavlin::testing::reach::FillCount{}),
    reached(tavlin::testing::reach::IsOpen{}),
    reached(tavlin::testing::reach::Store{}),
    reached(tavlin::testing::reach::Flags{}),
    &tavlin::TerminalFlags::echoMode,
    &tavlin::TerminalFlags::printMode,
    &tavlin::TerminalFlags::autoLineFeed,
    reached(tavlin::testing::reach::Line{}),
    reached(tavlin::testing::reach::ModeByte{}),
    reached(tavlin::testing::reach::RateCode{}),
    reached(tavlin::testing::reach::TheConsole{}),
    reached(tavlin::testing::reach::TheIntensity{}),
    reached(tavlin::testing::reach::Options{}),
    reached(tavlin::testing::reach::Format{}),
    reached(tavlin::testing::reach::RtsPrompt{}),
    reached(tavlin::testing::reach::EchoPrompt{}),
    reached(tavlin::testing::reach::PrintModePrompt{}),
    reached(tavlin::testing::reach::AutoLineFeedPrompt{}),
    reached(tavlin::testing::reach::RatePrompt{}),
    reached(tavlin::testing::reach::CharLengthPrompt{}),
    reached(tavlin::testing::reach::StopBitsPrompt{}),
    reached(tavlin::testing::reach::ParityPrompt{}),
    &tavlin::testing::reach::RtsPrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::EchoPrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::PrintModePrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::AutoLineFeedPrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::RatePrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::CharLengthPrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::StopBitsPrompt::Inner::defaultAnswer,
    &tavlin::testing::reach::ParityPrompt::Inner::defaultAnswer,
    reached(tavlin::testing::reach::DefaultMessage{}),
    reached(tavlin::testing::reach::DefaultPlace{}),
};
}
