// The values an option takes as --help and a bad value's problem say them:
// "a, b or c".
#pragma once

#include <stddef.h>

#include <string>

namespace tavlin {

// `valueOf(i)` the i-th of `count` values, as text.
template <typename ValueOf>
std::string choiceList(size_t count, ValueOf valueOf)
{
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        list += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        list += valueOf(i);
    }
    return list;
}

} // namespace tavlin
