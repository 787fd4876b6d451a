// Small byte helpers for code that has no standard library under it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavlin {

inline void copyBytes(char* to, const char* from, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

// Index of the first occurrence of `needle` in `text`, or `size` if none.
constexpr size_t findText(const char* text, size_t size, const char* needle)
{
    size_t needleSize = 0;
    while (needle[needleSize] != '\0') {
        ++needleSize;
    }
    for (size_t at = 0; at + needleSize <= size; ++at) {
        size_t i = 0;
        while (i < needleSize && text[at + i] == needle[i]) {
            ++i;
        }
        if (i == needleSize) {
            return at;
        }
    }
    return size;
}

// A message for display-string output: its bytes, then one '$' that ends it
// and is not part of it. No byte of the message itself may be '$'.
template <size_t N>
constexpr bool isMessage(const char (&text)[N])
{
    if (N < 2 || text[N - 2] != '$') {
        return false;
    }
    for (size_t i = 0; i + 2 < N; ++i) {
        if (text[i] == '$') {
            return false;
        }
    }
    return true;
}

} // namespace tavlin
