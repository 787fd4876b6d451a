#include "settings/prompt.h"

namespace tavlin {

uint8_t AnswerReader::readAnswer(PromptDefault& prompt, uint8_t first, uint8_t last)
{
    console_.putMessage(prompt.message());
    for (;;) {
        const KeyCode code = keyboard_.waitKey();
        // Only the raw Return code asks for the default; 0x8D and 0x98 are
        // just codes out of range here.
        const uint8_t answer = code == ReturnKeyCode ? prompt.value() : code;
        if (answer >= first && answer <= last) {
            prompt.set(answer);
            return answer;
        }
    }
}

} // namespace tavlin
