// What output_queue_shim.cpp logged of the calls on the line, as the tests
// compare them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing::robust {

// The calls on the line, one a line; the writes of a row are one (how the
// bytes are split is the kernel's business), and so are repeats of one
// TIOCOUTQ answer (how often a queue that does not move is looked at).
inline std::vector<std::string> callsOnLine(const std::string& log)
{
    std::vector<std::string> calls;
    unsigned long written = 0;
    std::istringstream in(fileText(log));
    for (std::string call; std::getline(in, call);) {
        if (call.rfind("write ", 0) == 0) {
            written += std::stoul(call.substr(6));
            continue;
        }
        if (written != 0) {
            calls.push_back("write " + std::to_string(written));
            written = 0;
        }
        if (calls.empty() || calls.back() != call || call.rfind("TIOCOUTQ", 0) != 0) {
            calls.push_back(call);
        }
    }
    if (written != 0) {
        calls.push_back("write " + std::to_string(written));
    }
    return calls;
}

} // namespace tavlin::testing::robust
