/*
 * Edits one line directly in the caller's record, key by key; begin must set that record before
 * feed, which dereferences it.
 */
#include "platform/devices/line_editor.h"

#include "platform/ascii.h"
#include "platform/key_codes.h"

namespace tavlin {

void LineEditor::begin(LineInputRecord& record)
{
    record_ = &record;
    record.count = 0;
}

bool LineEditor::feed(uint8_t keyCode)
{
    LineInputRecord& record = *record_;
    // Room for the characters and the closing CR, and never past the text.
    uint8_t room = record.maximum == 0 ? 0 : static_cast<uint8_t>(record.maximum - 1);
    if (room > sizeof(record.text) - 1) {
        room = sizeof(record.text) - 1;
    }
    if (keyCode == ReturnKeyCode) {
        // The CR is stored but not counted: with maximum 5, four characters fill the room and it
        // lands in text[4].
        record.text[record.count] = kCr;
        echo_.echo(kCr);
        return true;
    }
    if (keyCode == kDel || keyCode == kBs) {
        // On an empty line nothing is echoed, so count cannot wrap below 0 and the screen before
        // the input stays.
        if (record.count > 0) {
            --record.count;
            echo_.echo(kBs);
            echo_.echo(' ');
            echo_.echo(kBs);
        }
        return false;
    }
    if (keyCode >= kFirstPrintable && keyCode <= kLastPrintable) {
        if (record.count < room) {
            record.text[record.count++] = keyCode;
            echo_.echo(keyCode);
        } else {
            echo_.echo(kBel);
        }
    }
    return false;
}

} // namespace tavlin
