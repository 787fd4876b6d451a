// Fuzz target: what a UUCP lock file names. The input is a lock file's
// contents, as another program (or anyone who can write the lock
// directory) left it. Checked against a model written apart from the
// parser's state machine: blanks and line ends around decimal digits name
// the process they spell, from 1 to 2^31 - 1; failing that, four bytes
// holding a 0 byte name the process they hold in memory order, if above 0;
// nothing else names one.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/line/uucp_lock.h"

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool modelPid(const std::string& text, int32_t& pid)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && blank(text[first])) {
        ++first;
    }
    while (last > first && blank(text[last - 1])) {
        --last;
    }
    const std::string digits = text.substr(first, last - first);
    bool decimal = !digits.empty();
    unsigned long long value = 0;
    for (const char c : digits) {
        decimal = decimal && c >= '0' && c <= '9';
        if (decimal && value <= 0x7FFFFFFFull) {
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
    }
    if (decimal) {
        if (value == 0 || value > 0x7FFFFFFFull) {
            return false;
        }
        pid = static_cast<int32_t>(value);
        return true;
    }
    // All blanks is no pid, and not the binary form either.
    if (digits.empty() || text.size() != 4 || text.find('\0') == std::string::npos) {
        return false;
    }
    int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    if (binary <= 0) {
        return false;
    }
    pid = binary;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t pid = -1;
    int32_t expected = -1;
    const bool named = tavlin::lockFilePid(data, size, pid);
    const bool expectedNamed = modelPid(text, expected);
    if (named != expectedNamed || (named && pid != expected)) {
        std::fprintf(stderr, "lock file rule broken: parsed %d (%d), model %d (%d)\n", named, pid, expectedNamed,
                     expected);
        std::abort();
    }
    return 0;
}
