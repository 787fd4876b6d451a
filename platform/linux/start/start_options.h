// The command line of the Linux host: LINE, --log FILE and the options of
// the session's files (file_options.h), and the start-up answers. A start-up answer stands for keys typed into one of
// the program's own prompts right after the help screen: the function key, then the answer, exactly as the user would
// type them, so that the program does only what those keys make it do and its screen shows the prompt answered. They
// are typed in one fixed order: rate, data bits, parity, stop bits (each line-format answer switches RTS on again),
// then RTS, echo, print mode and automatic line feed. An option given twice counts once, with its last value.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/key_codes.h"
#include "platform/linux/files/session_file_options.h"

namespace tavlin {

// The keys the start-up answers type: two for each option given.
struct StartUpAnswers {
    static constexpr uint8_t kLimit = 16;
    KeyCode codes[kLimit];
    uint8_t count;
};

struct StartOptions {
    enum class Action : uint8_t { Run, Help, Version, UsageError };

    Action action = Action::Run;
    const char* linePath = nullptr; // null: the loopback plug
    const char* logPath = nullptr;  // null: no log
    SessionFileOptions files;       // the log's form, the recording
    StartUpAnswers answers{};
    std::string problem; // for a usage error: one line, without the name
};

StartOptions parseStartOptions(int argc, char* const* argv);

// The options and what they take, for --help.
std::string startOptionsHelp();

} // namespace tavlin
