// The values an option takes as --help and a bad value's problem say them:
// "a, b or c"; and the words of that problem and of a missing value's.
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

// What a usage error says of a value the option does not take. `shown` is
// the option as it was given: "-b", "--rate", or a profile's key.
inline std::string badValue(const char* value, const std::string& shown, const std::string& takes)
{
    return "bad value '" + std::string(value) + "' for '" + shown + "': " + takes;
}

// What it says of an option given without its value or with an empty one:
// `what` is what it needs ("a value", "a file name").
inline std::string missingValue(const std::string& shown, const char* what)
{
    return "option '" + shown + "' needs " + what;
}

} // namespace tavlin
