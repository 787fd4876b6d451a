// The host's command line: which keys the start-up answers type, in their
// fixed order, and the usage errors.
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/start/start_options.h"

namespace tavlin {
namespace {

constexpr KeyCode F(int n)
{
    return functionKeyCode(n);
}

// The paths in StartOptions point into the arguments, as into main's argv,
// so every parse's arguments are kept until the program ends.
std::list<std::vector<std::string>> keptArguments;

StartOptions parse(std::vector<std::string> given)
{
    std::vector<std::string>& arguments = keptArguments.emplace_back(std::move(given));
    arguments.insert(arguments.begin(), "tavlin60");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return parseStartOptions(static_cast<int>(arguments.size()), argv.data());
}

std::vector<KeyCode> keysOf(const StartOptions& options)
{
    return std::vector<KeyCode>(options.answers.codes, options.answers.codes + options.answers.count);
}

struct Answered {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<KeyCode> keys;
};

// Parameters print by their names.
void PrintTo(const Answered& value, std::ostream* out)
{
    *out << value.name;
}

class StartUpAnswerKeys : public ::testing::TestWithParam<Answered> {};

TEST_P(StartUpAnswerKeys, AreTheFunctionKeyThenTheAnswer)
{
    const StartOptions options = parse(GetParam().arguments);
    ASSERT_EQ(options.action, StartOptions::Action::Run) << options.problem;
    EXPECT_EQ(keysOf(options), GetParam().keys);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Options, StartUpAnswerKeys,
    ::testing::Values(
        Answered{"none", {}, {}},
        Answered{"every_rate_short", {"-b", "50"}, {F(12), 'A'}},
        Answered{"rate_134_5", {"--rate", "134.5"}, {F(12), 'D'}},
        Answered{"rate_9600_joined", {"-b9600"}, {F(12), 'O'}},
        Answered{"rate_with_equals", {"--rate=2400"}, {F(12), 'K'}},
        Answered{"data_bits", {"-d", "5", "--data-bits=8"}, {F(13), '8'}},
        Answered{"parities", {"-p", "none"}, {F(15), '0'}},
        Answered{"odd", {"--parity", "odd"}, {F(15), '1'}},
        Answered{"even", {"-peven"}, {F(15), '2'}},
        Answered{"stop_bits", {"-s", "1.5"}, {F(14), '2'}},
        Answered{"two_stop_bits", {"--stop-bits", "2"}, {F(14), '3'}},
        Answered{"one_stop_bit", {"-s1"}, {F(14), '1'}},
        Answered{"switches", {"--auto-lf", "off", "--print=on", "--echo", "on", "--rts", "off"},
                 {F(7), '0', F(9), '1', F(10), '1', F(11), '0'}},
        // One fixed order whatever the command line's: the format first, so
        // that RTS is set after the format answers have switched it on.
        Answered{"all_in_their_order",
                 {"--rts", "off", "/dev/ttyUSB0", "-s", "2", "-p", "odd", "-d", "7", "-b", "1200", "--echo", "off",
                  "--print", "off", "--auto-lf", "on", "--log", "x.log"},
                 {F(12), 'H', F(13), '7', F(15), '1', F(14), '3', F(7), '0', F(9), '0', F(10), '0', F(11), '1'}}),
    [](const ::testing::TestParamInfo<Answered>& a) { return a.param.name; });
// clang-format on

TEST(StartOptions, EveryRateOfThePromptIsTakenAsItIsWritten)
{
    const char* rates[] = {"50",   "75",   "110",  "134.5", "150",  "300",  "600", "1200",
                           "1800", "2000", "2400", "3600",  "4800", "7200", "9600"};
    for (int code = 0; code < 15; ++code) {
        EXPECT_EQ(keysOf(parse({"-b", rates[code]})), (std::vector<KeyCode>{F(12), static_cast<KeyCode>('A' + code)}))
            << rates[code];
    }
}

TEST(StartOptions, LineLogHelpAndVersion)
{
    const StartOptions run = parse({"--log", "session.log", "/dev/ttyS0"});
    EXPECT_EQ(run.action, StartOptions::Action::Run);
    EXPECT_STREQ(run.linePath, "/dev/ttyS0");
    EXPECT_STREQ(run.logPath, "session.log");
    EXPECT_STREQ(parse({"--log=a b"}).logPath, "a b");
    EXPECT_EQ(parse({}).linePath, nullptr);
    EXPECT_EQ(parse({}).logPath, nullptr);
    EXPECT_EQ(parse({"-b", "300", "--help"}).action, StartOptions::Action::Help);
    EXPECT_EQ(parse({"-h", "/dev/ttyS0"}).action, StartOptions::Action::Help);
    EXPECT_EQ(parse({"--version", "-x"}).action, StartOptions::Action::Version);
}

struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    std::string problem;
};

// Parameters print by their names.
void PrintTo(const Refused& value, std::ostream* out)
{
    *out << value.name;
}

class UsageErrors : public ::testing::TestWithParam<Refused> {};

TEST_P(UsageErrors, SayWhatIsWrongInOneLine)
{
    const StartOptions options = parse(GetParam().arguments);
    EXPECT_EQ(options.action, StartOptions::Action::UsageError);
    EXPECT_EQ(options.problem, GetParam().problem);
}

const std::string kRates = "50, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200 or 9600";

INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    ::testing::Values(Refused{"unknown", {"-x"}, "unknown option '-x'"},
                      Refused{"unknown_long", {"--baud", "9600"}, "unknown option '--baud'"},
                      Refused{"dash_alone", {"-"}, "unknown option '-'"},
                      Refused{"two_lines", {"/dev/ttyS0", "/dev/ttyS1"}, "only one LINE may be given"},
                      Refused{"rate_not_offered", {"-b", "19200"}, "bad value '19200' for '-b': " + kRates},
                      Refused{"rate_134", {"--rate", "134"}, "bad value '134' for '--rate': " + kRates},
                      Refused{"rate_empty", {"--rate="}, "bad value '' for '--rate': " + kRates},
                      Refused{"rate_missing", {"-b"}, "option '-b' needs a value"},
                      Refused{"data_bits_9", {"-d", "9"}, "bad value '9' for '-d': 5, 6, 7 or 8"},
                      Refused{
                          "parity_mark", {"--parity", "mark"}, "bad value 'mark' for '--parity': none, odd or even"},
                      Refused{"parity_capital", {"-p", "Even"}, "bad value 'Even' for '-p': none, odd or even"},
                      Refused{"stop_bits_3", {"-s3"}, "bad value '3' for '-s': 1, 1.5 or 2"},
                      Refused{"echo_yes", {"--echo", "yes"}, "bad value 'yes' for '--echo': on or off"},
                      Refused{"auto_lf_missing", {"--auto-lf"}, "option '--auto-lf' needs a value"},
                      Refused{"log_missing", {"--log"}, "option '--log' needs a value"},
                      Refused{"log_empty", {"--log="}, "option '--log' needs a file name"}),
    [](const ::testing::TestParamInfo<Refused>& r) { return r.param.name; });

TEST(StartOptions, HelpListsEveryOptionWithinEightyColumns)
{
    const std::string help = startOptionsHelp();
    for (const char* option :
         {"-b, --rate RATE", "-d, --data-bits BITS", "-p, --parity PARITY", "-s, --stop-bits BITS", "--rts on|off",
          "--echo on|off", "--print on|off", "--auto-lf on|off", "--log FILE", "134.5", "(F12)", "(F14)"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    size_t start = 0;
    for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
        EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
} // namespace tavlin
