#include "platform/linux/start/start_options.h"

#include <string.h>

#include "platform/devices/usart2651.h"
#include "platform/linux/line/format_text.h"
#include "platform/linux/start/choice_list.h"
#include "platform/linux/start/file_options.h"
#include "platform/linux/start/line_settings_option.h"

namespace tavlin {

namespace {

// The F12 prompt's answers are the letters A to O, one per entry of the
// rate generator from the first.
constexpr uint8_t kRateAnswers = 15;

// The start-up answers' slots, in the order they are typed, then the other
// options'.
enum class Slot : uint8_t {
    Rate,
    DataBits,
    Parity,
    StopBits,
    Rts,
    Echo,
    Print,
    AutoLineFeed,
    NoInit,
    LineSettings,
    Log,
    SessionFile, // the log's form and the recording: file_options.h
    Profile,
    QuietEnd,
    Count
};

struct Choice {
    const char* value; // as given on the command line
    char answer;       // the key typed at the prompt
};

constexpr Choice kDataBits[] = {{"5", '5'}, {"6", '6'}, {"7", '7'}, {"8", '8'}};
constexpr Choice kParities[] = {{"none", '0'}, {"odd", '1'}, {"even", '2'}};
// As the line's format shows them.
constexpr Choice kStopBits[] = {
    {stopBitsText(StopBits::One), '1'}, {stopBitsText(StopBits::OneAndHalf), '2'}, {stopBitsText(StopBits::Two), '3'}};
constexpr Choice kOnOff[] = {{"on", '1'}, {"off", '0'}};

// Every option, and so every key of a profile (profiles.h), but LINE's.
struct Option {
    char shortName; // 0: none
    const char* longName;
    Slot slot;
    int functionKey;       // 0: not a start-up answer
    const Choice* choices; // null: the rates, or not an answer
    uint8_t choiceCount;
    const char* valueName; // in --help
    const char* meaning;   // in --help; null: the choices
    // False for a switch given alone on the command line (and as on or off
    // in a profile).
    bool takesValue = true;
};

constexpr Option kOptions[] = {
    {'b', "rate", Slot::Rate, 12, nullptr, 0, "RATE", nullptr},
    {'d', "data-bits", Slot::DataBits, 13, kDataBits, 4, "BITS", nullptr},
    {'p', "parity", Slot::Parity, 15, kParities, 3, "PARITY", nullptr},
    {'s', "stop-bits", Slot::StopBits, 14, kStopBits, 3, "BITS", nullptr},
    {0, "rts", Slot::Rts, 7, kOnOff, 2, "on|off", "RTS"},
    {0, "echo", Slot::Echo, 9, kOnOff, 2, "on|off", "echo: every received character sent back"},
    {0, "print", Slot::Print, 10, kOnOff, 2, "on|off", "print mode: typed characters shown too"},
    {0, "auto-lf", Slot::AutoLineFeed, 11, kOnOff, 2, "on|off", "a line feed after every received CR"},
    {0, "noinit", Slot::NoInit, 0, nullptr, 0, "", "keep the line's rate and format as found", false},
    {0, "line-settings", Slot::LineSettings, 0, nullptr, 0, "RATE,FORMAT",
     "set them at open: any rate the line takes, FORMAT as 8N1 or 7E1 (data bits 5-8, parity N, O or E, stop "
     "bits 1, 1.5 or 2)"},
    {0, "log", Slot::Log, 0, nullptr, 0, "FILE", "append every character received to FILE"},
    {0, "log-format", Slot::SessionFile, 0, nullptr, 0, "raw|text|hex",
     "the log: the raw characters received, or text or hex of both directions, stamped, with the line's events"},
    {0, "log-time", Slot::SessionFile, 0, nullptr, 0, "iso|iso-us|start|delta",
     "the stamps: local time to the millisecond or microsecond, or seconds since the start or since the entry "
     "before"},
    {0, "log-rotate", Slot::SessionFile, 0, nullptr, 0, "SIZE[,COUNT]",
     "move the log to FILE.1 ... FILE.COUNT (5) at SIZE bytes (suffix k or M)"},
    {0, "record", Slot::SessionFile, 0, nullptr, 0, "FILE",
     "record the screen in FILE in asciicast v2, as asciinema plays it"},
    {0, "record-input", Slot::SessionFile, 0, nullptr, 0, "", "record the keys typed too (passwords as well)", false},
    {0, "profile", Slot::Profile, 0, nullptr, 0, "NAME", "take profile NAME's settings (the command line wins)"},
    {0, "quiet-end", Slot::QuietEnd, 0, nullptr, 0, "SECONDS",
     "keys from a pipe or a file: once all is sent, end when the line has been quiet SECONDS (1)"},
};

// A profile's key for LINE, which is no option.
constexpr const char* kLineKey = "line";
// The longest --quiet-end: a day.
constexpr uint64_t kQuietEndLimitNanos = 86'400'000'000'000;

uint32_t rateTenthsOf(uint8_t code)
{
    return Usart2651::formatOf(0, Usart2651::kRate.with(0, code)).rateTenths;
}

// "a, b or c": what an option takes.
std::string choicesOf(const Option& option)
{
    if (option.choices == nullptr) {
        return choiceList(kRateAnswers,
                          [](size_t i) { return std::string(rateText(rateTenthsOf(static_cast<uint8_t>(i))).text); });
    }
    return choiceList(option.choiceCount, [&option](size_t i) { return option.choices[i].value; });
}

// The answer key for `value`, or 0 when it is none of the option's.
char answerFor(const Option& option, const char* value)
{
    if (option.choices == nullptr) {
        for (uint8_t code = 0; code < kRateAnswers; ++code) {
            if (strcmp(rateText(rateTenthsOf(code)).text, value) == 0) {
                return static_cast<char>('A' + code);
            }
        }
        return 0;
    }
    for (uint8_t i = 0; i < option.choiceCount; ++i) {
        if (strcmp(option.choices[i].value, value) == 0) {
            return option.choices[i].answer;
        }
    }
    return 0;
}

const Option* findLong(const std::string& name)
{
    for (const Option& option : kOptions) {
        if (name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

const Option* findShort(char name)
{
    for (const Option& option : kOptions) {
        if (option.shortName != 0 && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

StartOptions usageError(std::string problem)
{
    StartOptions options;
    options.action = StartOptions::Action::UsageError;
    options.problem = std::move(problem);
    return options;
}

bool isAnswer(const Option& option)
{
    return option.functionKey != 0;
}

OptionGroup groupOf(const Option& option)
{
    if (isAnswer(option)) {
        return OptionGroup::Answers;
    }
    return option.slot == Slot::NoInit || option.slot == Slot::LineSettings ? OptionGroup::LineFormat
                                                                            : OptionGroup::Others;
}

// "2", "0.5", "1.25": whole seconds and up to three decimals, up to a day.
class SecondsReader {
public:
    bool read(const char* text, uint64_t& nanos)
    {
        for (const char* at = text; *at != '\0'; ++at) {
            if (!feed(*at)) {
                return false;
            }
        }
        if (state_ != State::Whole && state_ != State::Fraction) {
            return false; // nothing, or a point with no digit after it
        }
        nanos = millis_ * 1'000'000;
        return nanos <= kQuietEndLimitNanos;
    }

private:
    enum class State : uint8_t { Start, Whole, Point, Fraction };

    bool feed(char c)
    {
        const bool digit = c >= '0' && c <= '9';
        switch (state_) {
        case State::Start:
        case State::Whole:
            if (digit) {
                millis_ = millis_ * 10 + static_cast<uint64_t>(c - '0') * 1000;
                state_ = State::Whole;
                return millis_ <= kQuietEndLimitNanos / 1'000'000;
            }
            if (c == '.' && state_ == State::Whole) {
                state_ = State::Point;
                return true;
            }
            return false;
        case State::Point:
        case State::Fraction:
            if (!digit || decimals_ == 3) {
                return false;
            }
            ++decimals_;
            millis_ += static_cast<uint64_t>(c - '0') * (decimals_ == 1 ? 100 : decimals_ == 2 ? 10 : 1);
            state_ = State::Fraction;
            return true;
        }
        return false;
    }

    State state_ = State::Start;
    uint64_t millis_ = 0;
    uint8_t decimals_ = 0;
};

// What the options have said so far: each answer's key (0: not given),
// and the rest as the result has it.
struct Gathered {
    StartOptions result;
    FileOptions files;
    char answers[static_cast<int>(Slot::Count)] = {};
    // How the line's format starts, as the command line itself gave it:
    // two ways there are a contradiction (a profile's word is overridden).
    LineStart::Format commandLineStart = LineStart::Format::Program;
};

// A switch's value: given alone on the command line (null) or `on` is on,
// `off` is off; false for anything else.
bool switchValue(const char* value, bool& on)
{
    on = value == nullptr || strcmp(value, "on") == 0;
    return on || strcmp(value, "off") == 0;
}

// `value` for `option`, taken into `into`: empty, or what is wrong with it.
// `shown` is the option as it was given: "-b", "--rate", or a profile's key.
std::string take(const Option& option, const char* value, const std::string& shown, Gathered& into)
{
    switch (option.slot) {
    case Slot::Rate:
    case Slot::DataBits:
    case Slot::Parity:
    case Slot::StopBits:
    case Slot::Rts:
    case Slot::Echo:
    case Slot::Print:
    case Slot::AutoLineFeed: {
        const char answer = answerFor(option, value);
        if (answer == 0) {
            return badValue(value, shown, choicesOf(option));
        }
        into.answers[static_cast<int>(option.slot)] = answer;
        return {};
    }
    case Slot::NoInit: {
        bool on = false;
        if (!switchValue(value, on)) {
            return badValue(value, shown, "on or off");
        }
        if (on) {
            into.result.lineStart.format = LineStart::Format::AsFound;
        } else if (into.result.lineStart.format == LineStart::Format::AsFound) {
            into.result.lineStart.format = LineStart::Format::Program;
        }
        return {};
    }
    case Slot::LineSettings:
        if (!parseLineSettings(value, into.result.lineStart.given)) {
            return badValue(value, shown, kLineSettingsForm);
        }
        into.result.lineStart.format = LineStart::Format::Given;
        return {};
    case Slot::SessionFile: {
        if (option.takesValue) {
            return into.files.take(option.longName, shown, value);
        }
        // A switch among them (--record-input): on where it is given alone,
        // else as the profile says.
        bool on = false;
        if (!switchValue(value, on)) {
            return badValue(value, shown, "on or off");
        }
        return into.files.take(option.longName, shown, on ? "on" : "off");
    }
    case Slot::Log:
        if (*value == '\0') {
            return missingValue(shown, "a file name");
        }
        into.result.logPath = value;
        return {};
    case Slot::Profile:
        if (*value == '\0') {
            return missingValue(shown, "a profile's name");
        }
        into.result.profileName = value;
        return {};
    case Slot::QuietEnd: {
        uint64_t nanos = 0;
        if (!SecondsReader().read(value, nanos)) {
            return badValue(value, shown, "seconds from 0 to 86400, such as 0.5 or 2");
        }
        into.result.quietEndNanos = nanos;
        return {};
    }
    case Slot::Count:
        break;
    }
    return {};
}

// A profile's `key = value`, taken into `into` as the option with that
// long name (LINE as `line`): empty, or what is wrong with it.
std::string takeSetting(const std::string& key, const char* value, Gathered& into)
{
    if (key == kLineKey) {
        if (*value == '\0') {
            return "'line' needs a value";
        }
        into.result.linePath = value;
        return {};
    }
    const Option* option = findLong(key);
    if (option == nullptr) {
        return "unknown option '" + key + "'";
    }
    if (option->slot == Slot::Profile) {
        return "option 'profile' is for the command line only";
    }
    return take(*option, value, key, into);
}

StartOptions parse(int argc, char* const* argv, const std::vector<ProfileSetting>& settings, bool lineNamesProfile)
{
    Gathered gathered;
    for (const ProfileSetting& setting : settings) {
        const std::string problem = takeSetting(setting.key, setting.value.c_str(), gathered);
        if (!problem.empty()) {
            return usageError(setting.place + ": " + problem);
        }
    }
    StartOptions& result = gathered.result;
    bool lineGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            result.action = StartOptions::Action::Help;
            return result;
        }
        if (argument == "--version") {
            result.action = StartOptions::Action::Version;
            return result;
        }
        if (argument.empty() || argument[0] != '-') {
            if (lineGiven) {
                return usageError("only one LINE may be given");
            }
            lineGiven = true;
            (lineNamesProfile ? result.profileName : result.linePath) = argv[i];
            continue;
        }
        // --name VALUE, --name=VALUE, -x VALUE, -xVALUE.
        std::string shown;
        const Option* option = nullptr;
        const char* value = nullptr;
        if (argument.rfind("--", 0) == 0) {
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            shown = "--" + name;
            option = findLong(name);
            if (equals != std::string::npos) {
                value = argv[i] + equals + 1;
            }
        } else {
            shown = argument.substr(0, 2);
            option = findShort(argument[1]);
            if (argument.size() > 2) {
                value = argv[i] + 2;
            }
        }
        if (option == nullptr) {
            return usageError("unknown option '" + argument + "'");
        }
        if (!option->takesValue && value != nullptr) {
            return usageError("option '" + shown + "' takes no value");
        }
        if (value == nullptr && option->takesValue) {
            if (i + 1 == argc) {
                return usageError(missingValue(shown, "a value"));
            }
            value = argv[++i];
        }
        const std::string problem = take(*option, value, shown, gathered);
        if (!problem.empty()) {
            return usageError(problem);
        }
        if (groupOf(*option) == OptionGroup::LineFormat) {
            // Two ways for the line's format to start: a contradiction.
            const LineStart::Format now = result.lineStart.format;
            if (gathered.commandLineStart != LineStart::Format::Program && gathered.commandLineStart != now) {
                return usageError("options '--noinit' and '--line-settings' exclude each other");
            }
            gathered.commandLineStart = now;
        }
    }
    const std::string files = gathered.files.check(result.logPath != nullptr);
    if (!files.empty()) {
        return usageError(files);
    }
    result.files = gathered.files.options();
    for (const Option& option : kOptions) {
        const char answer = gathered.answers[static_cast<int>(option.slot)];
        if (isAnswer(option) && answer != 0) {
            result.answers.codes[result.answers.count++] = functionKeyCode(option.functionKey);
            result.answers.codes[result.answers.count++] = static_cast<KeyCode>(answer);
        }
    }
    return result;
}

} // namespace

std::string startOptionsHelp(OptionGroup group)
{
    // "  -b, --rate RATE       ": the option, then its meaning in column 25,
    // wrapped before column 80.
    std::string help;
    for (const Option& option : kOptions) {
        if (groupOf(option) != group) {
            continue;
        }
        std::string line = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : "      ";
        line += std::string("--") + option.longName + (option.takesValue ? " " : "") + option.valueName;
        if (line.size() < 24) {
            line.resize(24, ' ');
        } else {
            help += line + "\n";
            line.assign(24, ' ');
        }
        std::string meaning = option.meaning != nullptr ? option.meaning : choicesOf(option);
        if (option.slot == Slot::Rate) {
            meaning += " bit/s";
        }
        if (isAnswer(option)) {
            meaning += " (F" + std::to_string(option.functionKey) + ")";
        }
        while (line.size() + meaning.size() > 79) {
            const size_t cut = meaning.rfind(' ', 79 - line.size());
            help += line + meaning.substr(0, cut) + "\n";
            meaning.erase(0, cut + 1);
            line.assign(24, ' ');
        }
        help += line + meaning + "\n";
    }
    return help;
}

StartOptions parseStartOptions(int argc, char* const* argv)
{
    return parse(argc, argv, {}, false);
}

StartOptions parseStartOptions(int argc, char* const* argv, const std::vector<ProfileSetting>& settings,
                               bool lineNamesProfile)
{
    return parse(argc, argv, settings, lineNamesProfile);
}

std::string profileSettingProblem(const std::string& key, const std::string& value)
{
    Gathered scratch;
    return takeSetting(key, value.c_str(), scratch);
}

} // namespace tavlin
