/*
 * The four questions share one path: ask() gets one key and echoes it, the caller turns that
 * character into the field's code, and apply() sets up the controller again. The range given to
 * ask() is the only check, so the subtractions after it cannot wrap. An accepted answer also
 * becomes the prompt's next default, so Return repeats the last choice.
 */
#include "settings/line_format_prompts.h"

namespace tavlin {

namespace {

static_assert(isMessage(kRatePrompt.text) && isMessage(kCharLengthPrompt) && isMessage(kStopBitsPrompt) &&
              isMessage(kParityPrompt) && isMessage(kFormatPromptEnd));
// Each default stands where its prompt looks for it and agrees with the
// built-in format: F (300 bit/s), 7 data bits, 1 stop bit, even parity.
static_assert(kRatePrompt.text[defaultPlace(kRatePrompt.text, kRateDefaultMarker)] == 'F' &&
              kCharLengthPrompt[defaultPlace(kCharLengthPrompt, "<CR> for ")] == '7' &&
              kStopBitsPrompt[defaultPlace(kStopBitsPrompt, "<CR>=")] == '1' &&
              kParityPrompt[defaultPlace(kParityPrompt, "<CR>=")] == '2');

} // namespace

// Each prompt gets its own writable copy of its constant text, since a new default is written into
// that text.
LineFormatPrompts::LineFormatPrompts(AnswerReader& reader, Console& console, SerialController& line)
    : ratePrompt_(kRatePrompt.text, defaultPlace(kRatePrompt.text, kRateDefaultMarker)),
      charLengthPrompt_(kCharLengthPrompt, defaultPlace(kCharLengthPrompt, "<CR> for ")),
      stopBitsPrompt_(kStopBitsPrompt, defaultPlace(kStopBitsPrompt, "<CR>=")),
      parityPrompt_(kParityPrompt, defaultPlace(kParityPrompt, "<CR>=")), reader_(reader), console_(console),
      line_(line)
{
}

uint8_t LineFormatPrompts::ask(PromptDefault& prompt, uint8_t first, uint8_t last)
{
    const uint8_t answer = reader_.readAnswer(prompt, first, last);
    console_.putRaw(answer);
    return answer;
}

void LineFormatPrompts::apply()
{
    line_.initController();
    console_.putMessage(kFormatPromptEnd);
}

void LineFormatPrompts::askRate()
{
    const uint8_t answer = ask(ratePrompt_.defaultAnswer, 'A', 'O');
    // 'F' gives 5, the place of 300 in RateTable, so its letters must run on from 'A' without a
    // gap.
    line_.setRateCode(static_cast<uint8_t>(answer - 'A'));
    apply();
}

void LineFormatPrompts::askCharLength()
{
    const uint8_t answer = ask(charLengthPrompt_.defaultAnswer, '5', '8');
    // '5' to '8' become 0 to 3, so '7' gives 2.
    line_.setCharLength(static_cast<uint8_t>(answer - '5'));
    apply();
}

void LineFormatPrompts::askStopBits()
{
    const uint8_t answer = ask(stopBitsPrompt_.defaultAnswer, '1', '3');
    // '1', '2', '3' are one, one and a half and two stop bits: 01, 10, 11.
    line_.setStopBits(static_cast<uint8_t>(answer - '0'));
    apply();
}

void LineFormatPrompts::askParity()
{
    const uint8_t answer = ask(parityPrompt_.defaultAnswer, '0', '2');
    // Stays for '0', the only answer left after both tests.
    uint8_t parity = SerialController::kParityNone;
    if (answer == '1') {
        parity = SerialController::kParityOdd;
    } else if (answer == '2') {
        parity = SerialController::kParityEven;
    }
    line_.setParity(parity);
    apply();
}

} // namespace tavlin
