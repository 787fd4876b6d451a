// The values of the options for the session's files, besides --log FILE:
// --log-format, --log-time, --log-rotate, --record and --record-input
// (their rows are in start_options.cpp's one table of options). Each
// checked as it comes, and what goes together at the end, with the problem
// in one line as the other options say it.
#pragma once

#include <string>

#include "platform/linux/files/session_file_options.h"

namespace tavlin {

class FileOptions {
public:
    // The option `name` (without its dashes) with its value (a switch's is
    // "on" or "off"): empty, or the problem, which names the option as it
    // was given (`shown`: "--log-format", or a profile's "log-format").
    std::string take(const std::string& name, const std::string& shown, const char* value);
    // Once every option is read, with whether --log FILE was given: empty,
    // or the problem.
    std::string check(bool logGiven) const;

    const SessionFileOptions& options() const { return options_; }

private:
    SessionFileOptions options_;
    bool formGiven_ = false;
    bool stampsGiven_ = false;
    bool rotateGiven_ = false;
};

} // namespace tavlin
