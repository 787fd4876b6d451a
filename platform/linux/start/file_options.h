// The command line's options for the session's files, besides --log FILE
// (start_options.h reads that): --log-format, --log-time, --log-rotate,
// --record and --record-input. Each checked as it comes, and what goes
// together at the end, with the problem in one line as the other options
// say it.
#pragma once

#include <string>

#include "platform/linux/files/session_file_options.h"

namespace tavlin {

class FileOptions {
public:
    // True where `name` (without its dashes) is one of these; `takesValue`
    // says whether it takes a value.
    static bool isOne(const std::string& name, bool& takesValue);
    // The option `name` with its value (null for a switch): empty, or the
    // problem.
    std::string take(const std::string& name, const char* value);
    // Once every option is read, with whether --log FILE was given: empty,
    // or the problem.
    std::string check(bool logGiven) const;

    // The options and what they take, for --help.
    static std::string help();

    const SessionFileOptions& options() const { return options_; }

private:
    SessionFileOptions options_;
    bool formGiven_ = false;
    bool stampsGiven_ = false;
    bool rotateGiven_ = false;
};

} // namespace tavlin
