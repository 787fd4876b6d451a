// The rates the F12 prompt offers, one per letter, in RateCode order, and
// the choice line built from them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

struct RateChoice {
    char letter;
    const char* shown; // the rate as the prompt writes it
};

inline constexpr RateChoice RateTable[15] = {
    {'A', "50"},    // RateCode 0
    {'B', "75"},    // 1
    {'C', "110"},   // 2
    {'D', "134.5"}, // 3
    {'E', "150"},   // 4
    {'F', "300"},   // 5, the built-in rate
    {'G', "600"},   // 6
    {'H', "1200"},  // 7
    {'I', "1800"},  // 8
    {'J', "2000"},  // 9
    {'K', "2400"},  // 10
    {'L', "3600"},  // 11
    {'M', "4800"},  // 12
    {'N', "7200"},  // 13
    {'O', "9600"},  // 14
};

inline constexpr size_t kRateFieldWidth = 8;
inline constexpr char kRateTitle[] = "\n\rF12 - Baud Rate :\n\r";
inline constexpr char kRateDefaultMarker[] = "<CR>=";
inline constexpr char kRateTail[] = "          Choose: "; // ten blanks, then the question

// Fifteen fields, "<CR>=" and the default, ten blanks, "Choose: ".
inline constexpr size_t kRateChoiceLineSize =
    15 * kRateFieldWidth + (sizeof(kRateDefaultMarker) - 1) + 1 + (sizeof(kRateTail) - 1);
static_assert(kRateChoiceLineSize == 144);

// The whole F12 prompt message with its '$'.
struct RatePromptText {
    char text[(sizeof(kRateTitle) - 1) + kRateChoiceLineSize + 2];
};

constexpr RatePromptText buildRatePrompt(char defaultLetter)
{
    RatePromptText prompt{};
    size_t at = 0;
    auto put = [&](const char* text) {
        while (*text != '\0') {
            prompt.text[at++] = *text++;
        }
    };
    put(kRateTitle);
    for (const RateChoice& choice : RateTable) {
        const size_t fieldEnd = at + kRateFieldWidth;
        prompt.text[at++] = choice.letter;
        prompt.text[at++] = '=';
        put(choice.shown);
        while (at < fieldEnd) {
            prompt.text[at++] = ' ';
        }
    }
    put(kRateDefaultMarker);
    prompt.text[at++] = defaultLetter;
    put(kRateTail);
    prompt.text[at++] = '$';
    prompt.text[at++] = '\0';
    return prompt;
}

} // namespace tavlin
