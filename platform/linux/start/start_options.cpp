#include "platform/linux/start/start_options.h"

#include <string.h>

#include "platform/devices/usart2651.h"
#include "platform/linux/start/file_options.h"

namespace tavlin {

namespace {

// The F12 prompt's answers are the letters A to O, one per entry of the
// rate generator from the first.
constexpr uint8_t kRateAnswers = 15;

enum class Slot : uint8_t { Rate, DataBits, Parity, StopBits, Rts, Echo, Print, AutoLineFeed, Count };

struct Choice {
    const char* value; // as given on the command line
    char answer;       // the key typed at the prompt
};

constexpr Choice kDataBits[] = {{"5", '5'}, {"6", '6'}, {"7", '7'}, {"8", '8'}};
constexpr Choice kParities[] = {{"none", '0'}, {"odd", '1'}, {"even", '2'}};
constexpr Choice kStopBits[] = {{"1", '1'}, {"1.5", '2'}, {"2", '3'}};
constexpr Choice kOnOff[] = {{"on", '1'}, {"off", '0'}};

struct Option {
    char shortName; // 0: none
    const char* longName;
    Slot slot;
    int functionKey;
    const Choice* choices; // null: the rates
    uint8_t choiceCount;
    const char* valueName; // in --help
    const char* meaning;   // in --help; null: the choices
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
};

// A rate in tenths of bit/s as it is written: "134.5", "9600".
std::string rateText(uint32_t tenths)
{
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        // Character by character: GCC 12 at -O3 takes "." + std::string for
        // an overlapping copy (-Wrestrict).
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

uint32_t rateTenthsOf(uint8_t code)
{
    return Usart2651::formatOf(0, Usart2651::kRate.with(0, code)).rateTenths;
}

// "a, b or c": what an option takes.
std::string choicesOf(const Option& option)
{
    const uint8_t count = option.choices == nullptr ? kRateAnswers : option.choiceCount;
    std::string list;
    for (uint8_t i = 0; i < count; ++i) {
        list += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        list += option.choices == nullptr ? rateText(rateTenthsOf(i)) : option.choices[i].value;
    }
    return list;
}

// The answer key for `value`, or 0 when it is none of the option's.
char answerFor(const Option& option, const char* value)
{
    if (option.choices == nullptr) {
        for (uint8_t code = 0; code < kRateAnswers; ++code) {
            if (rateText(rateTenthsOf(code)) == value) {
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

} // namespace

std::string startOptionsHelp()
{
    // "  -b, --rate RATE       ": the option, then its meaning in column 25,
    // wrapped before column 80.
    std::string help;
    for (const Option& option : kOptions) {
        std::string line = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : "      ";
        line += std::string("--") + option.longName + " " + option.valueName;
        line.resize(24, ' ');
        std::string meaning = option.meaning != nullptr ? option.meaning : choicesOf(option);
        if (option.choices == nullptr) {
            meaning += " bit/s";
        }
        meaning += " (F" + std::to_string(option.functionKey) + ")";
        while (line.size() + meaning.size() > 79) {
            const size_t cut = meaning.rfind(' ', 79 - line.size());
            help += line + meaning.substr(0, cut) + "\n";
            meaning.erase(0, cut + 1);
            line.assign(24, ' ');
        }
        help += line + meaning + "\n";
    }
    return help + "      --log FILE        append every character received to FILE\n" + FileOptions::help();
}

StartOptions parseStartOptions(int argc, char* const* argv)
{
    StartOptions result;
    FileOptions files;
    char answers[static_cast<int>(Slot::Count)] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            result.action = StartOptions::Action::Help;
            return result;
        }
        if (argument == "--version") {
            result.action = StartOptions::Action::Version;
            return result;
        }
        if (argument.empty() || argument[0] != '-') {
            if (result.linePath != nullptr) {
                return usageError("only one LINE may be given");
            }
            result.linePath = argv[i];
            continue;
        }
        // --name VALUE, --name=VALUE, -x VALUE, -xVALUE.
        std::string shown;
        const Option* option = nullptr;
        bool isLog = false;
        bool isFileOption = false;
        bool takesValue = true;
        const char* value = nullptr;
        if (argument.rfind("--", 0) == 0) {
            const size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            shown = "--" + name;
            option = findLong(name);
            isLog = name == "log";
            isFileOption = FileOptions::isOne(name, takesValue);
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
        if (option == nullptr && !isLog && !isFileOption) {
            return usageError("unknown option '" + argument + "'");
        }
        if (!takesValue) {
            if (value != nullptr) {
                return usageError("option '" + shown + "' takes no value");
            }
            files.take(shown.substr(2), nullptr);
            continue;
        }
        if (value == nullptr) {
            if (i + 1 == argc) {
                return usageError("option '" + shown + "' needs a value");
            }
            value = argv[++i];
        }
        if (isLog) {
            if (*value == '\0') {
                return usageError("option '--log' needs a file name");
            }
            result.logPath = value;
            continue;
        }
        if (isFileOption) {
            const std::string problem = files.take(shown.substr(2), value);
            if (!problem.empty()) {
                return usageError(problem);
            }
            continue;
        }
        const char answer = answerFor(*option, value);
        if (answer == 0) {
            return usageError("bad value '" + std::string(value) + "' for '" + shown + "': " + choicesOf(*option));
        }
        answers[static_cast<int>(option->slot)] = answer;
    }
    const std::string problem = files.check(result.logPath != nullptr);
    if (!problem.empty()) {
        return usageError(problem);
    }
    result.files = files.options();
    for (const Option& option : kOptions) {
        const char answer = answers[static_cast<int>(option.slot)];
        if (answer != 0) {
            result.answers.codes[result.answers.count++] = functionKeyCode(option.functionKey);
            result.answers.codes[result.answers.count++] = static_cast<KeyCode>(answer);
        }
    }
    return result;
}

} // namespace tavlin
