/*
 * Moves characters between line, keyboard and console until ESC is typed. Each pass of the loop
 * either delivers one received character or polls the keyboard once. Capture, echo and the
 * automatic line feed belong to the receive path, while function keys run inside the poll.
 */
#include "core/terminal.h"

#include "core/function_key_table.h"
#include "core/program.h"

namespace tavlin {

void Terminal::runTerminal()
{
    SerialController& line = program_.line;
    for (;;) {
        const uint8_t status = line.readStatus();
        if ((status & SerialController::kReceivedBits) != 0) {
            uint8_t character;
            if ((status & SerialController::kErrorBits) != 0) {
                // Reads the bad byte away and resets the error bits; DEL is then delivered in its
                // place.
                line.recoverReceiveError();
                character = kDel;
            } else {
                character = line.readData();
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
        line.transmitByte(key.character);
        if (program_.flags.printMode != 0) {
            program_.console.setFullIntensity();
            program_.console.putLocal(key.character);
        }
    }
}

void Terminal::deliverReceived(uint8_t character)
{
    // What the capture returns, not the byte passed in, is shown, echoed and compared with CR.
    character = program_.capture.storeReceived(character);
    program_.console.setHalfIntensity();
    program_.console.putRaw(character);
    if (program_.flags.echoMode != 0) {
        program_.line.transmitByte(character);
    }
    if (program_.flags.autoLineFeed != 0 && character == kCr) {
        // The added LF takes the whole path too, so it is captured, shown and, with echo on,
        // transmitted.
        deliverReceived(kLf);
    }
}

PolledKey Terminal::pollKeyboard()
{
    KeyboardPort& keyboard = program_.keyboard;
    if (!keyboard.keyReady()) {
        return {false, 0};
    }
    const KeyMeaning meaning = meaningOf(keyboard.readKeyCode());
    switch (meaning.kind) {
    case KeyMeaning::Character:
        return {true, meaning.value};
    case KeyMeaning::FunctionKey:
        // Runs to completion here; the loop then sees no key and sends nothing.
        runFunctionKey(meaning.value);
        return {false, 0};
    case KeyMeaning::Nothing:
        break;
    }
    return {false, 0};
}

void Terminal::runFunctionKey(uint8_t slot)
{
    program_.console.setFullIntensity();
    FunctionKeyTable[slot](program_);
    program_.console.setHalfIntensity();
}

} // namespace tavlin
