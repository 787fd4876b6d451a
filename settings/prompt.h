// Prompts that read one raw key. A prompt's default answer lives inside its
// own message text, right behind a marker, so showing the prompt shows the
// default and changing the default rewrites that one character; there is no
// other copy of it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/bytes.h"
#include "core/console.h"
#include "core/keyboard.h"

namespace tavlin {

class PromptDefault {
public:
    PromptDefault(char* message, size_t place) : message_(message), place_(place) {}
    PromptDefault(const PromptDefault&) = delete;
    PromptDefault& operator=(const PromptDefault&) = delete;

    const char* message() const { return message_; }
    uint8_t value() const { return static_cast<uint8_t>(message_[place_]); }
    void set(uint8_t answer) { message_[place_] = static_cast<char>(answer); }

private:
    char* message_;
    size_t place_;
};

// Where a prompt's default stands: right behind the first `marker`.
template <size_t N>
constexpr size_t defaultPlace(const char (&text)[N], const char* marker)
{
    size_t markerSize = 0;
    while (marker[markerSize] != '\0') {
        ++markerSize;
    }
    return findText(text, N, marker) + markerSize;
}

// A prompt's writable message with its default.
template <size_t N>
struct Prompt {
    Prompt(const char (&text)[N], size_t place) : message{}, defaultAnswer(message, place)
    {
        copyBytes(message, text, N);
    }
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    char message[N];
    PromptDefault defaultAnswer;
};

class AnswerReader {
public:
    AnswerReader(Console& console, KeyboardPort& keyboard) : console_(console), keyboard_(keyboard) {}

    // Shows the prompt and waits for Return or a code from first to last.
    // Other codes are dropped without a trace. The answer becomes the
    // prompt's default.
    uint8_t readAnswer(PromptDefault& prompt, uint8_t first, uint8_t last);

private:
    Console& console_;
    KeyboardPort& keyboard_;
};

} // namespace tavlin
