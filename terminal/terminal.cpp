/*
 * One polling loop joins line, screen and keyboard. Received characters pass through the capture
 * buffer, then go to the screen at half intensity and, with echo on, back to the line. Typed ones
 * are sent, and shown at full intensity only in print mode; ESC ends the loop unsent.
 */
#include "terminal/terminal.h"

namespace tavlin {

void Terminal::runTerminal()
{
    for (;;) {
        const uint8_t status = line_.readStatus();
        if ((status & SerialController::kReceivedBits) != 0) {
            uint8_t character;
            if ((status & SerialController::kErrorBits) != 0) {
                // A receive error is delivered as one DEL.
                line_.recoverReceiveError();
                character = kDel;
            } else {
                character = line_.readData();
            }
            deliverReceived(character);
            continue;
        }
        const PolledKey key = pollKeyboard();
        if (!key.present) {
            continue;
        }
        if (key.character == kEsc) {
            return;
        }
        line_.transmitByte(key.character);
        if (flags_.printMode != 0) {
            console_.setFullIntensity();
            console_.putLocal(key.character);
        }
    }
}

void Terminal::deliverReceived(uint8_t character)
{
    // The buffer may give back another character (an open one turns SUB into 'Z'), so screen and
    // echo use its result.
    character = capture_.storeReceived(character);
    console_.setHalfIntensity();
    console_.putRaw(character);
    if (flags_.echoMode != 0) {
        line_.transmitByte(character);
    }
    // The added line feed is stored, shown and echoed like a received one; not being a CR, it ends
    // the recursion.
    if (flags_.autoLineFeed != 0 && character == kCr) {
        deliverReceived(kLf);
    }
}

PolledKey Terminal::pollKeyboard()
{
    if (!keyboard_.keyReady()) {
        return {false, 0};
    }
    const KeyMeaning meaning = meaningOf(keyboard_.readKeyCode());
    switch (meaning.kind) {
    case KeyMeaning::Character:
        return {true, meaning.value};
    case KeyMeaning::FunctionKey:
        runFunctionKey(meaning.value);
        return {false, 0};
    case KeyMeaning::Nothing:
        break;
    }
    return {false, 0};
}

void Terminal::runFunctionKey(uint8_t slot)
{
    console_.setFullIntensity();
    functionKeys_.run(slot);
    console_.setHalfIntensity();
}

} // namespace tavlin
