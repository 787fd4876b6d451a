// The log's text and hex forms read back, as a reader of the file would:
// entry by entry, each with its stamp (in the forms that count seconds:
// since the start, or since the entry before, added up), its mark and what
// it holds: the text of a text entry or an event, the bytes of a hex one
// (over all its lines). And the screen watched until something shows.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {

struct LogEntry {
    int64_t micros; // since the log's start
    char mark;      // '<' received, '>' sent, '*' an event
    std::string text;
    std::string bytes; // hex entries: the bytes
};

// A stamp in microseconds: "12.345678", or "+0.000500" added to `last`.
inline int64_t stampMicros(const std::string& stamp, int64_t last)
{
    const bool delta = !stamp.empty() && stamp[0] == '+';
    const std::string number = delta ? stamp.substr(1) : stamp;
    const size_t dot = number.find('.');
    if (dot == std::string::npos || number.size() != dot + 7) {
        return -1;
    }
    const int64_t micros = std::stoll(number.substr(0, dot)) * 1'000'000 + std::stoll(number.substr(dot + 1));
    return delta ? last + micros : micros;
}

// Every entry of a log in the text or hex form with stamps in seconds;
// `ok` false where a line is not one of an entry.
inline std::vector<LogEntry> logEntries(const std::string& log, bool hex, bool& ok)
{
    ok = true;
    std::vector<LogEntry> entries;
    std::istringstream lines(log);
    std::string line;
    int64_t last = 0;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank + 2 > line.size()) {
            ok = false;
            continue;
        }
        const bool continued = blank == 0;
        const size_t markAt = continued ? line.find_first_not_of(' ') : blank + 1;
        const char mark = line[markAt];
        const std::string rest = markAt + 2 <= line.size() ? line.substr(markAt + 2) : "";
        if (continued) {
            if (!hex || entries.empty() || entries.back().mark != mark) {
                ok = false;
                continue;
            }
        } else {
            const int64_t micros = stampMicros(line.substr(0, blank), last);
            if (micros < 0) {
                ok = false;
                continue;
            }
            last = micros;
            entries.push_back(LogEntry{micros, mark, "", ""});
        }
        LogEntry& entry = entries.back();
        if (!hex || mark == '*') {
            entry.text = rest;
            continue;
        }
        // Sixteen bytes in hex, then the printable ones between bars.
        const size_t bar = rest.find('|');
        std::istringstream hexBytes(rest.substr(0, bar));
        std::string pair;
        while (hexBytes >> pair) {
            entry.bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
        }
    }
    return entries;
}

// The screen read as it comes, each look finding what comes after the one
// before.
class ScreenWatch {
public:
    explicit ScreenWatch(PtyProgram& program) : program_(program) {}

    // Reads until `pattern` has come after the last thing found.
    bool shows(const std::string& pattern)
    {
        const uint64_t until = nowMillis() + kPatienceMillis;
        for (;;) {
            const size_t at = seen_.find(pattern, from_);
            if (at != std::string::npos) {
                from_ = at + pattern.size();
                return true;
            }
            if (nowMillis() >= until) {
                return false;
            }
            seen_ += program_.moreScreen(10);
        }
    }
    const std::string& seen() const { return seen_; }

private:
    PtyProgram& program_;
    std::string seen_;
    size_t from_ = 0;
};

} // namespace tavlin::testing
