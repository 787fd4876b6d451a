#include "platform/devices/line_editor.h"

namespace tavlin {

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kDel = 0x7F;

} // namespace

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
    if (keyCode == kReturn) {
        record.text[record.count] = kCr;
        echo_.echo(kCr);
        return true;
    }
    if (keyCode == kDel || keyCode == kBs) {
        if (record.count > 0) {
            --record.count;
            echo_.echo(kBs);
            echo_.echo(' ');
            echo_.echo(kBs);
        }
        return false;
    }
    if (keyCode >= 0x20 && keyCode <= 0x7E) {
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
