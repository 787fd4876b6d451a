// The command line of the Linux host: LINE, --log FILE and the options of
// the session's files (file_options.h), the profile, the quiet end of a
// script, how the line's own format starts (--noinit, --line-settings
// RATE,FORMAT), and the start-up answers. A start-up answer stands
// for keys typed into one of the program's own prompts right after the help
// screen: the function key, then the answer, exactly as the user would type
// them, so that the program does only what those keys make it do and its
// screen shows the prompt answered. They are typed in one fixed order: rate,
// data bits, parity, stop bits (each line-format answer switches RTS on
// again), then RTS, echo, print mode and automatic line feed. An option
// given twice counts once, with its last value.
//
// A profile (profiles.h) holds the same options as keys named as their long
// options, and LINE as `line`; each value is checked as on the command line,
// through the one table of options. The [default] profile's settings come
// first, then the named profile's, then the command line: the last word
// wins.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/linux/files/session_file_options.h"
#include "platform/linux/line/line_start.h"

namespace tavlin {

// The keys the start-up answers type: two for each option given.
struct StartUpAnswers {
    static constexpr uint8_t kLimit = 16;
    KeyCode codes[kLimit];
    uint8_t count;
};

struct StartOptions {
    enum class Action : uint8_t { Run, Help, Version, UsageError };

    // With keys from a pipe or a file, how long the line must be quiet after
    // their end before the run ends, unless --quiet-end says otherwise.
    static constexpr uint64_t kQuietEndNanos = 1'000'000'000;

    Action action = Action::Run;
    const char* linePath = nullptr;    // null: the loopback plug
    const char* logPath = nullptr;     // null: no log
    const char* profileName = nullptr; // --profile NAME, or the LINE that names one
    uint64_t quietEndNanos = kQuietEndNanos;
    LineStart lineStart{};
    SessionFileOptions files; // the log's form, the recording
    StartUpAnswers answers{};
    std::string problem; // for a usage error: one line, without the name
};

// One `key = value` of a profile, and where it stands ("PATH:LINE").
struct ProfileSetting {
    std::string key;
    std::string value;
    std::string place;
};

// The command line alone; it says which profile it names, if any.
StartOptions parseStartOptions(int argc, char* const* argv);
// The command line over a profile's settings: `settings` are the [default]
// profile's and then the named one's, in the file's order, checked already
// (profileSettingProblem). Where `lineNamesProfile`, the command line's
// LINE is the profile's name, not a line. The paths in the result point
// into argv and into `settings`, which must live as long.
StartOptions parseStartOptions(int argc, char* const* argv, const std::vector<ProfileSetting>& settings,
                               bool lineNamesProfile);

// A profile's `key = value` checked as the command line checks the option:
// empty, or what is wrong in one line ("unknown option 'rats'").
std::string profileSettingProblem(const std::string& key, const std::string& value);

// The options and what they take, for --help, in their groups.
enum class OptionGroup : uint8_t { LineFormat, Answers, Others };
std::string startOptionsHelp(OptionGroup group);

} // namespace tavlin
