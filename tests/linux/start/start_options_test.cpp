// The host's command line: which keys the start-up answers type, in their
// fixed order, how the line's own format starts (--noinit,
// --line-settings and the values it takes), and the usage errors.
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/start/line_settings_option.h"
#include "platform/linux/start/start_options.h"

namespace tavlin {
namespace {

// Short form of functionKeyCode, so that the expected keys below read as they are pressed: {F(12),
// 'O'} is F12 and then the letter O.
constexpr KeyCode F(int n)
{
    return functionKeyCode(n);
}

// The paths in StartOptions point into the arguments, as into main's argv,
// so every parse's arguments are kept until the program ends.
std::list<std::vector<std::string>> keptArguments;

// main's argv for tavlin60 with `given`, kept; its last entry is null.
std::vector<char*> argvOf(std::vector<std::string> given)
{
    // The list never moves its elements, so this reference and the pointers taken from its strings
    // stay valid while later parses append their own arguments. A test can therefore hold several
    // StartOptions at once.
    std::vector<std::string>& arguments = keptArguments.emplace_back(std::move(given));
    // The program's name has to go in before any pointer is taken: inserting at the front shifts
    // the other strings, and a short string may hold its characters inside itself, so earlier
    // pointers would dangle.
    arguments.insert(arguments.begin(), "tavlin60");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // The non-const data() gives writable, null-terminated characters, which is what a char*
        // argv entry is.
        argv.push_back(argument.data());
    }
    // As in main, argv[argc] is null. The vector is thus one longer than argc, and both callers
    // take that one off again.
    argv.push_back(nullptr);
    return argv;
}

// Parses a command line without a profile. The vector of pointers goes away on return, but the
// strings they point to stay in keptArguments, so linePath, logPath and the like can still be read
// from the result.
StartOptions parse(std::vector<std::string> given)
{
    std::vector<char*> argv = argvOf(std::move(given));
    // The closing null is not counted: {"-b", "50"} becomes four entries with the name and the
    // null, and argc is 3.
    return parseStartOptions(static_cast<int>(argv.size() - 1), argv.data());
}

// Copies the first `count` codes into a vector, so that a comparison covers the number of keys as
// well as their values and a failure prints both lists.
std::vector<KeyCode> keysOf(const StartOptions& options)
{
    return std::vector<KeyCode>(options.answers.codes, options.answers.codes + options.answers.count);
}

// One command line and the keys it must type. The keys come in pairs, the function key that opens
// a prompt and then the answer to it; an option that is not given adds no pair.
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

// The arguments of each case go through parse(), and keysOf() takes the resulting answers out for
// the comparison.
class StartUpAnswerKeys : public ::testing::TestWithParam<Answered> {};

// The answer is the prompt's own key and not always the value given: stop bits 1, 1.5 and 2 are
// answered '1', '2' and '3'. An option given twice types one pair, with the later value: "-d 5
// --data-bits=8" gives F13 and '8'.
TEST_P(StartUpAnswerKeys, AreTheFunctionKeyThenTheAnswer)
{
    const StartOptions options = parse(GetParam().arguments);
    // Stops here if the arguments were refused, and shows the problem's text; the keys of a
    // refused command line would say nothing.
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
    // In the order of the prompt's letters, since the position in this array is what gives the
    // expected answer. A rate put in the wrong place shifts the letters of those after it.
    const char* rates[] = {"50",   "75",   "110",  "134.5", "150",  "300",  "600", "1200",
                           "1800", "2000", "2400", "3600",  "4800", "7200", "9600"};
    // The fifteen positions 0 to 14 stand for 'A' to 'O': "50" is 0 and so 'A', "1200" is 7 and so
    // 'H', "9600" is 14 and so 'O'.
    for (int code = 0; code < 15; ++code) {
        EXPECT_EQ(keysOf(parse({"-b", rates[code]})), (std::vector<KeyCode>{F(12), static_cast<KeyCode>('A' + code)}))
            << rates[code];
    }
}

// Besides the two paths, this fixes what happens when --help or --version stands among other
// arguments.
TEST(StartOptions, LineLogHelpAndVersion)
{
    const StartOptions run = parse({"--log", "session.log", "/dev/ttyS0"});
    EXPECT_EQ(run.action, StartOptions::Action::Run);
    EXPECT_STREQ(run.linePath, "/dev/ttyS0");
    EXPECT_STREQ(run.logPath, "session.log");
    // A joined value runs to the end of the argument, so the space stays part of the file name.
    EXPECT_STREQ(parse({"--log=a b"}).logPath, "a b");
    // Null, not an empty string, tells that no line was named; the same goes for the log in the
    // next check.
    EXPECT_EQ(parse({}).linePath, nullptr);
    EXPECT_EQ(parse({}).logPath, nullptr);
    // --help wins over the options before it, which would have made this an ordinary run.
    EXPECT_EQ(parse({"-b", "300", "--help"}).action, StartOptions::Action::Help);
    EXPECT_EQ(parse({"-h", "/dev/ttyS0"}).action, StartOptions::Action::Help);
    // The unknown -x behind --version is no usage error, although "-x" by itself is one.
    EXPECT_EQ(parse({"--version", "-x"}).action, StartOptions::Action::Version);
}

// Values that are taken; those that are refused stand among the UsageErrors cases.
TEST(StartOptions, QuietEndTakesSecondsToTheMillisecond)
{
    // One second when the option is not given.
    EXPECT_EQ(parse({}).quietEndNanos, 1'000'000'000u);
    // Both ends of the range, 0 and 86400, are allowed, and up to three decimals count: 1.25 is
    // 1,250,000,000 ns. Leading zeros do not make a number octal, so "007" is seven seconds. A day
    // is 86,400,000,000,000 ns, which needs the 64 bits.
    const std::pair<const char*, uint64_t> given[] = {{"0", 0},
                                                      {"2", 2'000'000'000},
                                                      {"0.5", 500'000'000},
                                                      {"1.25", 1'250'000'000},
                                                      {"0.001", 1'000'000},
                                                      {"86400", 86'400'000'000'000},
                                                      {"007", 7'000'000'000}};
    for (const auto& [text, nanos] : given) {
        const StartOptions options = parse({"--quiet-end", text});
        // EXPECT rather than ASSERT, so that one refused value does not keep the others from being
        // tried; the text names the value that failed.
        EXPECT_EQ(options.action, StartOptions::Action::Run) << text << ": " << options.problem;
        EXPECT_EQ(options.quietEndNanos, nanos) << text;
    }
}

TEST(StartOptions, ProfileIsTakenAsANameAndLineStaysALine)
{
    const StartOptions options = parse({"--profile", "board", "/dev/ttyS0"});
    EXPECT_EQ(options.action, StartOptions::Action::Run) << options.problem;
    EXPECT_STREQ(options.profileName, "board");
    EXPECT_STREQ(options.linePath, "/dev/ttyS0");
    // Without --profile, the parser by itself does not take a bare word for a profile's name.
    EXPECT_EQ(parse({"board"}).profileName, nullptr);
}

// A profile's settings as a parse over them gives them: what the file says
// is kept until the program ends, as the host keeps it.
std::list<std::vector<ProfileSetting>> keptSettings;

// The same parse as parse(), laid over a profile's settings. With lineNamesProfile true the bare
// argument is the profile's name and not a line; by default it is the LINE.
StartOptions parseOver(std::vector<ProfileSetting> settings, std::vector<std::string> given,
                       bool lineNamesProfile = false)
{
    // Kept in a list for the same reason as the arguments: a path from the profile, such as
    // linePath, points to text that must outlive this call, and later calls must not move it.
    std::vector<ProfileSetting>& kept = keptSettings.emplace_back(std::move(settings));
    std::vector<char*> argv = argvOf(std::move(given));
    return parseStartOptions(static_cast<int>(argv.size() - 1), argv.data(), kept, lineNamesProfile);
}

ProfileSetting at(int line, const char* key, const char* value)
{
    return ProfileSetting{key, value, "config:" + std::to_string(line)};
}

// Three parses, of which the first two use the same settings: the profile alone, the profile under
// a command line, and the profile named by the bare argument.
TEST(StartOptions, AProfilesSettingsAreTheOptionsAndTheCommandLineWins)
{
    // [default] first, then the profile, as the host hands them over.
    const std::vector<ProfileSetting> settings = {
        at(2, "auto-lf", "off"), at(3, "rate", "300"),      at(6, "line", "/dev/ttyUSB0"), at(7, "rate", "9600"),
        at(8, "data-bits", "8"), at(9, "log", "board.log"), at(10, "quiet-end", "3")};
    // "rate" occurs twice, 300 and then 9600, and the later one wins, so F12 is answered 'O' and
    // not 'F'. The keys keep their fixed order too: auto-lf comes first in the settings, but F11
    // is typed last.
    const StartOptions profile = parseOver(settings, {});
    ASSERT_EQ(profile.action, StartOptions::Action::Run) << profile.problem;
    EXPECT_STREQ(profile.linePath, "/dev/ttyUSB0");
    EXPECT_STREQ(profile.logPath, "board.log");
    EXPECT_EQ(profile.quietEndNanos, 3'000'000'000u);
    EXPECT_EQ(keysOf(profile), (std::vector<KeyCode>{F(12), 'O', F(13), '8', F(11), '0'}));

    // The rate, auto-lf, the line and the log are replaced, so the answers become 'H' for 1200 and
    // '1' for on. The data bits are not on the command line and keep the profile's 8: settings are
    // replaced one by one, not as a whole.
    const StartOptions over = parseOver(settings, {"-b", "1200", "--auto-lf=on", "/dev/ttyS1", "--log", "x.log"});
    ASSERT_EQ(over.action, StartOptions::Action::Run) << over.problem;
    EXPECT_STREQ(over.linePath, "/dev/ttyS1");
    EXPECT_STREQ(over.logPath, "x.log");
    EXPECT_EQ(keysOf(over), (std::vector<KeyCode>{F(12), 'H', F(13), '8', F(11), '1'}));

    // The LINE that named the profile is no line: the profile's is.
    const StartOptions named = parseOver(settings, {"board"}, true);
    // "board" must end up in profileName, while linePath comes from the "line" setting.
    ASSERT_EQ(named.action, StartOptions::Action::Run) << named.problem;
    EXPECT_STREQ(named.linePath, "/dev/ttyUSB0");
    EXPECT_STREQ(named.profileName, "board");
}

// --noinit and --record-input take no value on the command line, but in a profile they are written
// with on or off. The off is what lets a profile undo a switch that an earlier setting turned on.
TEST(StartOptions, AProfilesSwitchesAreOnOrOff)
{
    // "record" is there because recording the input needs a file to record to; --record-input
    // without --record is a usage error on the command line.
    const StartOptions found =
        parseOver({at(2, "noinit", "on"), at(3, "record", "s.cast"), at(4, "record-input", "on")}, {"/dev/ttyS0"});
    ASSERT_EQ(found.action, StartOptions::Action::Run) << found.problem;
    EXPECT_EQ(found.lineStart.format, LineStart::Format::AsFound);
    EXPECT_TRUE(found.files.recordInput);
    // The profile's off over [default]'s on.
    const StartOptions off = parseOver({at(2, "noinit", "on"), at(6, "noinit", "off")}, {"/dev/ttyS0"});
    ASSERT_EQ(off.action, StartOptions::Action::Run) << off.problem;
    // Off brings back the same start as when --noinit is not given at all.
    EXPECT_EQ(off.lineStart.format, LineStart::Format::Program);
    // Keys (passwords among them) are not recorded where the profile says
    // off over [default]'s on.
    const StartOptions unrecorded = parseOver(
        {at(2, "record", "s.cast"), at(3, "record-input", "on"), at(6, "record-input", "off")}, {"/dev/ttyS0"});
    ASSERT_EQ(unrecorded.action, StartOptions::Action::Run) << unrecorded.problem;
    // The recording itself stays on here; what the later off takes away is the input in it.
    EXPECT_FALSE(unrecorded.files.recordInput);
}

// A setting and the exact text the check must return for it. An empty problem means that the
// setting is good, so accepted and refused settings share one table.
struct BadSetting {
    const char* name;
    std::string key;
    std::string value;
    std::string problem;
};

// Parameters print by their names.
void PrintTo(const BadSetting& value, std::ostream* out)
{
    *out << value.name;
}

// These cases call the check of a single setting directly, with no command line and no other
// settings around it.
class ProfileSettingProblems : public ::testing::TestWithParam<BadSetting> {};

TEST_P(ProfileSettingProblems, NameTheKeyAsItIsWritten)
{
    // The key is quoted as a profile has it, without dashes: 'rate' here where the command line's
    // message says '--rate'.
    EXPECT_EQ(profileSettingProblem(GetParam().key, GetParam().value), GetParam().problem);
}

// Only the long names without dashes are known here, so "b" and "--rate" are both unknown options.
// "profile" is known but refused, which keeps one profile from naming another. An empty value is
// refused in different words for a file name ("log", "record") than for "line".
INSTANTIATE_TEST_SUITE_P(
    Settings, ProfileSettingProblems,
    ::testing::Values(
        BadSetting{"good_rate", "rate", "9600", ""}, BadSetting{"good_line", "line", "/dev/ttyS0", ""},
        BadSetting{"good_log", "log", "a b.log", ""}, BadSetting{"unknown", "rats", "9600", "unknown option 'rats'"},
        BadSetting{"short_name", "b", "9600", "unknown option 'b'"},
        BadSetting{"with_dashes", "--rate", "9600", "unknown option '--rate'"},
        BadSetting{
            "bad_rate", "rate", "19200",
            "bad value '19200' for 'rate': " +
                std::string("50, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200 or 9600")},
        BadSetting{"bad_switch", "echo", "yes", "bad value 'yes' for 'echo': on or off"},
        BadSetting{"empty_log", "log", "", "option 'log' needs a file name"},
        BadSetting{"empty_line", "line", "", "'line' needs a value"},
        BadSetting{"bad_quiet_end", "quiet-end", "1s",
                   "bad value '1s' for 'quiet-end': seconds from 0 to 86400, such as 0.5 or 2"},
        BadSetting{"profile_in_a_profile", "profile", "other", "option 'profile' is for the command line only"},
        BadSetting{"switch_on", "noinit", "on", ""}, BadSetting{"switch_off", "record-input", "off", ""},
        BadSetting{"bad_noinit", "noinit", "yes", "bad value 'yes' for 'noinit': on or off"},
        BadSetting{"bad_record_input", "record-input", "1", "bad value '1' for 'record-input': on or off"},
        BadSetting{"bad_log_format", "log-format", "json", "bad value 'json' for 'log-format': raw, text or hex"},
        BadSetting{"empty_record", "record", "", "option 'record' needs a file name"}),
    [](const ::testing::TestParamInfo<BadSetting>& b) { return b.param.name; });

// Defaults first, then a table of log options, then the recording, which does not depend on a log.
TEST(StartOptions, TheSessionsFilesTakeTheirFormsStampsRotationAndRecording)
{
    const StartOptions defaults = parse({"--log", "x.log"});
    ASSERT_EQ(defaults.action, StartOptions::Action::Run) << defaults.problem;
    EXPECT_EQ(defaults.files.logForm, LogForm::Raw);
    EXPECT_EQ(defaults.files.stamps, StampForm::Iso);
    // A size of 0 is what stands for no rotation; "--log-rotate 0" is refused, so it cannot be
    // asked for that way.
    EXPECT_EQ(defaults.files.rotateSize, 0u);
    EXPECT_EQ(defaults.files.recordPath, nullptr);
    EXPECT_FALSE(defaults.files.recordInput);

    // The arguments are the case's own without --log, which the loop adds. rotateCount is 5
    // wherever no count is given, even when there is no rotation at all.
    struct Case {
        std::vector<std::string> arguments;
        LogForm form;
        StampForm stamps;
        uint64_t rotateSize;
        unsigned rotateCount;
    };
    // The suffixes count in 1024s, and k may be small or capital: "512k,3" is 524,288 bytes with
    // count 3, "2K,1" is 2048 with count 1, and 10M is 10,485,760. A size without a suffix is in
    // bytes. The counts 1 and 99 are the ends of the allowed range.
    for (const Case& c : {
             Case{{"--log-format", "hex"}, LogForm::Hex, StampForm::Iso, 0, 5},
             Case{{"--log-format=text", "--log-time", "iso-us"}, LogForm::Text, StampForm::IsoMicro, 0, 5},
             Case{{"--log-format", "text", "--log-time=start"}, LogForm::Text, StampForm::SinceStart, 0, 5},
             Case{{"--log-format", "hex", "--log-time", "delta"}, LogForm::Hex, StampForm::SinceLast, 0, 5},
             Case{{"--log-format", "raw", "--log-rotate", "65536"}, LogForm::Raw, StampForm::Iso, 65536, 5},
             Case{{"--log-rotate", "512k,3"}, LogForm::Raw, StampForm::Iso, 512 * 1024, 3},
             Case{{"--log-rotate=10M,99"}, LogForm::Raw, StampForm::Iso, 10 * 1024 * 1024, 99},
             Case{{"--log-rotate", "2K,1"}, LogForm::Raw, StampForm::Iso, 2048, 1},
         }) {
        std::vector<std::string> arguments = c.arguments;
        // --log has to be there, since --log-format, --log-time and --log-rotate are refused
        // without it. With these two in front, arguments[2] is the case's first own argument,
        // which the messages below print to tell the cases apart.
        arguments.insert(arguments.begin(), {"--log", "x.log"});
        const StartOptions options = parse(arguments);
        ASSERT_EQ(options.action, StartOptions::Action::Run) << options.problem;
        EXPECT_EQ(options.files.logForm, c.form) << arguments[2];
        EXPECT_EQ(options.files.stamps, c.stamps) << arguments[2];
        EXPECT_EQ(options.files.rotateSize, c.rotateSize) << arguments[2];
        EXPECT_EQ(options.files.rotateCount, c.rotateCount) << arguments[2];
    }

    // --record-input may stand before the --record it needs, so the need can be judged only once
    // all the arguments are known.
    const StartOptions recorded = parse({"--record-input", "--record", "s.cast"});
    ASSERT_EQ(recorded.action, StartOptions::Action::Run) << recorded.problem;
    EXPECT_STREQ(recorded.files.recordPath, "s.cast");
    EXPECT_TRUE(recorded.files.recordInput);
    // Recording a session does not set a log path.
    EXPECT_EQ(recorded.logPath, nullptr);
}

// A command line that must be refused, with the whole text of the problem; a change of wording in
// the parser has to be made here as well.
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

// Both checks are EXPECTs, so a command line that is wrongly accepted also shows what problem text
// it left.
TEST_P(UsageErrors, SayWhatIsWrongInOneLine)
{
    const StartOptions options = parse(GetParam().arguments);
    EXPECT_EQ(options.action, StartOptions::Action::UsageError);
    EXPECT_EQ(options.problem, GetParam().problem);
}

// Builds the expected message for a bad rotation. The value is quoted whole even if only the part
// behind the comma is wrong: for "1M,0" it names '1M,0', not '0'.
std::string kBadRotation(const std::string& value)
{
    return "bad value '" + value + "' for '--log-rotate': SIZE[,COUNT], such as 10M, 512k,3 or 65536 (COUNT 1 to 99)";
}

// The list that ends a message about a bad rate. The bad_rate case of the profile settings writes
// the same list out, so a change to the rates touches both.
const std::string kRates = "50, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200 or 9600";

// The option is quoted as it was typed but without a joined value: "-s3" is reported as '-s',
// "--rate=" as '--rate'. Several cases stand just past a limit: 86400.001 seconds, four decimals,
// a count of 0 or 100. "2000000M" is 2,097,152,000,000 bytes, which 64 bits would hold, and is
// still too large. The last kinds of case are options that need or exclude another; the latter
// give one message whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    ::testing::Values(
        Refused{"unknown", {"-x"}, "unknown option '-x'"},
        Refused{"unknown_long", {"--baud", "9600"}, "unknown option '--baud'"},
        Refused{"dash_alone", {"-"}, "unknown option '-'"},
        Refused{"two_lines", {"/dev/ttyS0", "/dev/ttyS1"}, "only one LINE may be given"},
        Refused{"rate_not_offered", {"-b", "19200"}, "bad value '19200' for '-b': " + kRates},
        Refused{"rate_134", {"--rate", "134"}, "bad value '134' for '--rate': " + kRates},
        Refused{"rate_empty", {"--rate="}, "bad value '' for '--rate': " + kRates},
        Refused{"rate_missing", {"-b"}, "option '-b' needs a value"},
        Refused{"data_bits_9", {"-d", "9"}, "bad value '9' for '-d': 5, 6, 7 or 8"},
        Refused{"parity_mark", {"--parity", "mark"}, "bad value 'mark' for '--parity': none, odd or even"},
        Refused{"parity_capital", {"-p", "Even"}, "bad value 'Even' for '-p': none, odd or even"},
        Refused{"stop_bits_3", {"-s3"}, "bad value '3' for '-s': 1, 1.5 or 2"},
        Refused{"echo_yes", {"--echo", "yes"}, "bad value 'yes' for '--echo': on or off"},
        Refused{"auto_lf_missing", {"--auto-lf"}, "option '--auto-lf' needs a value"},
        Refused{"log_missing", {"--log"}, "option '--log' needs a value"},
        Refused{"log_empty", {"--log="}, "option '--log' needs a file name"},
        Refused{"noinit_with_a_value", {"--noinit=yes"}, "option '--noinit' takes no value"},
        Refused{"line_settings_missing", {"--line-settings"}, "option '--line-settings' needs a value"},
        Refused{"line_settings_bad",
                {"--line-settings", "115200,9N1"},
                "bad value '115200,9N1' for '--line-settings': " + std::string(kLineSettingsForm)},
        Refused{"both_ways_of_the_line",
                {"--line-settings=9600,8N1", "--noinit"},
                "options '--noinit' and '--line-settings' exclude each other"},
        Refused{"both_ways_the_other_order",
                {"--noinit", "--line-settings=9600,8N1"},
                "options '--noinit' and '--line-settings' exclude each other"},
        Refused{"profile_empty", {"--profile="}, "option '--profile' needs a profile's name"},
        Refused{"quiet_end_negative",
                {"--quiet-end", "-1"},
                "bad value '-1' for '--quiet-end': seconds from 0 to 86400, such as 0.5 or 2"},
        Refused{"quiet_end_four_decimals",
                {"--quiet-end=0.0001"},
                "bad value '0.0001' for '--quiet-end': seconds from 0 to 86400, such as 0.5 or 2"},
        Refused{"quiet_end_over_a_day",
                {"--quiet-end=86400.001"},
                "bad value '86400.001' for '--quiet-end': seconds from 0 to 86400, such as 0.5 or 2"},
        Refused{"quiet_end_point_alone",
                {"--quiet-end=1."},
                "bad value '1.' for '--quiet-end': seconds from 0 to 86400, such as 0.5 or 2"},
        Refused{"quiet_end_huge",
                {"--quiet-end=99999999999999999999"},
                "bad value '99999999999999999999' for '--quiet-end': seconds from 0 to 86400, such as "
                "0.5 or 2"},
        Refused{"log_format_bad",
                {"--log", "x", "--log-format", "json"},
                "bad value 'json' for '--log-format': raw, text or hex"},
        Refused{"log_time_bad",
                {"--log", "x", "--log-format", "text", "--log-time", "utc"},
                "bad value 'utc' for '--log-time': iso, iso-us, start or delta"},
        Refused{"log_rotate_suffix", {"--log", "x", "--log-rotate", "10G"}, kBadRotation("10G")},
        Refused{"log_rotate_zero", {"--log", "x", "--log-rotate", "0"}, kBadRotation("0")},
        Refused{"log_rotate_no_count", {"--log", "x", "--log-rotate", "1M,"}, kBadRotation("1M,")},
        Refused{"log_rotate_count_zero", {"--log", "x", "--log-rotate", "1M,0"}, kBadRotation("1M,0")},
        Refused{"log_rotate_count_100", {"--log", "x", "--log-rotate", "1M,100"}, kBadRotation("1M,100")},
        Refused{"log_rotate_too_large", {"--log", "x", "--log-rotate", "2000000M"}, kBadRotation("2000000M")},
        Refused{"log_format_alone", {"--log-format", "hex"}, "option '--log-format' needs --log FILE"},
        Refused{"log_time_alone", {"--log-time", "iso"}, "option '--log-time' needs --log FILE"},
        Refused{"log_rotate_alone", {"--log-rotate", "1M"}, "option '--log-rotate' needs --log FILE"},
        Refused{"log_time_raw",
                {"--log", "x", "--log-time", "start"},
                "option '--log-time' needs --log-format text or hex"},
        Refused{"record_empty", {"--record="}, "option '--record' needs a file name"},
        Refused{"record_missing", {"--record"}, "option '--record' needs a value"},
        Refused{"record_input_alone", {"--record-input"}, "option '--record-input' needs --record FILE"},
        Refused{
            "record_input_value", {"--record", "a", "--record-input=yes"}, "option '--record-input' takes no value"}),
    [](const ::testing::TestParamInfo<Refused>& r) { return r.param.name; });

// --noinit and --line-settings act through lineStart and type no keys; keys come from the answer
// options alone.
TEST(StartOptions, TheLinesOwnFormatAsFoundOrGivenAndNoKeysTyped)
{
    EXPECT_EQ(parse({"/dev/ttyS0"}).lineStart.format, LineStart::Format::Program);
    const StartOptions found = parse({"--noinit", "/dev/ttyS0"});
    ASSERT_EQ(found.action, StartOptions::Action::Run) << found.problem;
    EXPECT_EQ(found.lineStart.format, LineStart::Format::AsFound);
    EXPECT_STREQ(found.linePath, "/dev/ttyS0");
    // Leaving the line's format as it was found would be undone by a typed format answer, so
    // --noinit must add none by itself.
    EXPECT_TRUE(keysOf(found).empty());
    // Two things are wrong here: --noinit has a value, and it stands beside --line-settings. The
    // fault in the argument itself is the one reported, not that the two exclude each other.
    const StartOptions given = parse({"--line-settings", "115200,8N1", "-d", "7", "--noinit=x"});
    EXPECT_EQ(given.action, StartOptions::Action::UsageError);
    EXPECT_EQ(given.problem, "option '--noinit' takes no value");
    // The second --line-settings replaces the whole first one, so nothing of 300,5E1.5 is left. -d
    // may be combined with it, unlike --noinit.
    const StartOptions set = parse({"--line-settings=300,5E1.5", "--line-settings", "115200,8N1", "-d", "7"});
    ASSERT_EQ(set.action, StartOptions::Action::Run) << set.problem;
    EXPECT_EQ(set.lineStart.format, LineStart::Format::Given);
    // The rate is held in tenths of a bit per second, which keeps 134.5 a whole number: 115200
    // becomes 1152000.
    EXPECT_EQ(set.lineStart.given, (LineFormat{1152000, 8, Parity::None, StopBits::One}));
    // The line starts with the 8 data bits given, and -d 7 is still typed as an answer afterwards;
    // neither value is folded into the other.
    EXPECT_EQ(keysOf(set), (std::vector<KeyCode>{F(13), '7'}));
}

// Calls the value's parser directly, with what it must take, what it must refuse, and what it does
// to the caller's format in each case.
TEST(LineSettingsValue, RateThenDataBitsParityAndStopBits)
{
    // `format` counts only where `taken` is true; the refused cases leave it empty.
    struct Case {
        const char* text;
        bool taken;
        LineFormat format;
    };
    // Rates are not limited to the prompt's, so 31250 is taken. In tenths the largest that fits 32
    // bits is 429496729.5, or 4294967295; 429496730 would need 4294967300 and is refused, not
    // wrapped. A rate of zero is refused, as is a point without one digit on each side. The parity
    // letter may be small, but signs, spaces, suffixes and anything behind the stop bits are
    // refused.
    const Case cases[] = {
        {"115200,8N1", true, {1152000, 8, Parity::None, StopBits::One}},
        {"9600,7E1", true, {96000, 7, Parity::Even, StopBits::One}},
        {"300,8n2", true, {3000, 8, Parity::None, StopBits::Two}},
        {"50,5O1.5", true, {500, 5, Parity::Odd, StopBits::OneAndHalf}},
        {"134.5,6e1", true, {1345, 6, Parity::Even, StopBits::One}},
        {"31250,8o2", true, {312500, 8, Parity::Odd, StopBits::Two}},
        {"0115200,8N1", true, {1152000, 8, Parity::None, StopBits::One}},
        {"429496729,8N1", true, {4294967290u, 8, Parity::None, StopBits::One}},
        {"429496729.5,8N1", true, {4294967295u, 8, Parity::None, StopBits::One}},
        {"429496730,8N1", false, {}},
        {"99999999999999999999,8N1", false, {}},
        {"0,8N1", false, {}},
        {"0.0,8N1", false, {}},
        {"", false, {}},
        {"115200", false, {}},
        {"115200,", false, {}},
        {",8N1", false, {}},
        {".5,8N1", false, {}},
        {"134.,8N1", false, {}},
        {"134.55,8N1", false, {}},
        {"115200,4N1", false, {}},
        {"115200,9N1", false, {}},
        {"115200,8M1", false, {}},
        {"115200,8S1", false, {}},
        {"115200,8N", false, {}},
        {"115200,8N0", false, {}},
        {"115200,8N3", false, {}},
        {"115200,8N1.", false, {}},
        {"115200,8N1.4", false, {}},
        {"115200,8N2.5", false, {}},
        {"115200,8N1 ", false, {}},
        {" 115200,8N1", false, {}},
        {"115200 8N1", false, {}},
        {"+115200,8N1", false, {}},
        {"-115200,8N1", false, {}},
        {"115200,8N1,", false, {}},
        {"115k,8N1", false, {}},
    };
    for (const Case& c : cases) {
        // Adds the text being parsed to a failure inside this round, since the checks below do not
        // name it.
        SCOPED_TRACE(c.text);
        // A start value that no taken case expects, its data bits being 1. A parser that returned
        // true without filling the format in, or that wrote some fields before it refused, would
        // show up.
        LineFormat format{1, 1, Parity::Odd, StopBits::Two};
        EXPECT_EQ(parseLineSettings(c.text, format), c.taken);
        if (c.taken) {
            EXPECT_EQ(format, c.format);
        } else {
            EXPECT_EQ(format, (LineFormat{1, 1, Parity::Odd, StopBits::Two})); // left as it was
        }
    }
}

// The three option groups are joined and checked as one text, so it does not matter which group an
// option is listed in, as long as it is in one of them.
TEST(StartOptions, HelpListsEveryOptionWithinEightyColumns)
{
    const std::string help = startOptionsHelp(OptionGroup::LineFormat) + startOptionsHelp(OptionGroup::Answers) +
                             startOptionsHelp(OptionGroup::Others);
    // Mostly the options with their short names and value forms, as the help must spell them.
    // "134.5", "(F12)" and "(F14)" check that the values and the function keys behind the answers
    // are told too.
    for (const char* option : {"-b, --rate RATE",
                               "-d, --data-bits BITS",
                               "-p, --parity PARITY",
                               "-s, --stop-bits BITS",
                               "--rts on|off",
                               "--echo on|off",
                               "--print on|off",
                               "--auto-lf on|off",
                               "--log FILE",
                               "--profile NAME",
                               "--quiet-end SECONDS",
                               "134.5",
                               "(F12)",
                               "(F14)",
                               "--noinit",
                               "--line-settings RATE,FORMAT",
                               "--log-format raw|text|hex",
                               "--log-time iso|iso-us|start|delta",
                               "--log-rotate SIZE[,COUNT]",
                               "--record FILE",
                               "--record-input"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // `start` is the first character of the line being measured and `end` its newline.
    size_t start = 0;
    for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
        // The newline is not counted, so 79 characters pass and 80 do not. The message shows the
        // line that is too long.
        EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
        // This has to come before the loop's next find, which searches from `start`; otherwise it
        // would find the same newline again and never finish.
        start = end + 1;
    }
}

} // namespace
} // namespace tavlin
