/*
 * Copies the help template into the object once and writes the controller's base over its two
 * placeholder digits.
 */
#include "core/help_screen.h"

#include "core/bytes.h"

namespace tavlin {

namespace {

static_assert(isMessage(kHelpTemplate));

// The match begins at the blank, so one more reaches the '6'. A failed search gives the template's
// size plus one, which the assertion rejects.
constexpr size_t kBaseDigitsAt = findText(kHelpTemplate, sizeof(kHelpTemplate), " 60H ") + 1;
static_assert(kBaseDigitsAt < sizeof(kHelpTemplate));

constexpr char hexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

} // namespace

HelpScreen::HelpScreen(Console& console, uint16_t controllerBase) : text_{}, console_(console)
{
    copyBytes(text_, kHelpTemplate, sizeof(kHelpTemplate));
    text_[kBaseDigitsAt] = hexDigit((controllerBase >> 4) & 0x0F);
    text_[kBaseDigitsAt + 1] = hexDigit(controllerBase & 0x0F);
}

} // namespace tavlin
