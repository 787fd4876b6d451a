#include "platform/linux/line/receive_queue.h"

namespace tavlin {

uint8_t ReceiveQueue::appendMarked(const uint8_t* raw, size_t size, uint8_t errors)
{
    size_t at = 0;
    while (at < size) {
        // Most bytes stand for themselves. A byte that carries errors is
        // decoded alone, so that they go with it and no further.
        if (errors == 0) {
            const size_t run = marks_.plainRun(raw + at, size - at);
            appendPlain(raw + at, run);
            at += run;
            if (at == size) {
                break;
            }
        }
        RxChar character{};
        if (marks_.feed(raw[at++], character)) {
            character.errors |= errors;
            errors = 0;
            append(character);
        }
    }
    return errors;
}

} // namespace tavlin
