#include "settings/option_prompts.h"

namespace tavlin {

static_assert(isMessage(kRtsPrompt) && isMessage(kEchoPrompt) && isMessage(kPrintModePrompt) &&
              isMessage(kAutoLineFeedPrompt) && isMessage(kAnswerOn) && isMessage(kAnswerOff));
// Each default stands where its prompt looks for it and starts as the state
// at start-up: RTS on, echo off, print mode off, automatic line feed on.
static_assert(kRtsPrompt[defaultPlace(kRtsPrompt, "<CR>=")] == '1' &&
              kEchoPrompt[defaultPlace(kEchoPrompt, "<CR>=")] == '0' &&
              kPrintModePrompt[defaultPlace(kPrintModePrompt, "<CR>=")] == '0' &&
              kAutoLineFeedPrompt[defaultPlace(kAutoLineFeedPrompt, "<CR>=")] == '1');

OptionPrompts::OptionPrompts(AnswerReader& reader, Console& console, SerialController& line, TerminalFlags& flags)
    : rtsPrompt_(kRtsPrompt, defaultPlace(kRtsPrompt, "<CR>=")),
      echoPrompt_(kEchoPrompt, defaultPlace(kEchoPrompt, "<CR>=")),
      printModePrompt_(kPrintModePrompt, defaultPlace(kPrintModePrompt, "<CR>=")),
      autoLineFeedPrompt_(kAutoLineFeedPrompt, defaultPlace(kAutoLineFeedPrompt, "<CR>=")), reader_(reader),
      console_(console), line_(line), flags_(flags)
{
}

uint8_t OptionPrompts::askOnOff(PromptDefault& prompt)
{
    const uint8_t on = reader_.readAnswer(prompt, '0', '1') == '1' ? 1 : 0;
    console_.putMessage(on != 0 ? kAnswerOn : kAnswerOff);
    return on;
}

void OptionPrompts::askRts()
{
    // Written on every answer, also when RTS already is as answered.
    line_.setRts(askOnOff(rtsPrompt_.defaultAnswer) != 0);
}

void OptionPrompts::askEcho()
{
    flags_.echoMode = askOnOff(echoPrompt_.defaultAnswer);
}

void OptionPrompts::askPrintMode()
{
    flags_.printMode = askOnOff(printModePrompt_.defaultAnswer);
}

void OptionPrompts::askAutoLineFeed()
{
    flags_.autoLineFeed = askOnOff(autoLineFeedPrompt_.defaultAnswer);
}

} // namespace tavlin
