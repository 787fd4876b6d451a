// The real tavlin60 and tavlin70 on the Linux host, with a pseudo-terminal
// as the user's terminal and the loopback plug or a second pseudo-terminal
// as the line: whole byte strings as the terminal and the line get them,
// the terminal's modes on every way out, start-up failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <ostream>
#include <string>

#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/support/prompt_texts.h"
#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing {
namespace {

struct Build {
    const char* name;
    const char* path;
    uint16_t base;
};

// Parameters print by their names.
void PrintTo(const Build& value, std::ostream* out)
{
    *out << value.name;
}

const Build kTavlin60{"tavlin60", TAVLIN60_PATH, 0x60};
const Build kTavlin70{"tavlin70", TAVLIN70_PATH, 0x70};

// A started program whose help screen has arrived, so that start-up's
// type-ahead flush is behind it.
class Started {
public:
    explicit Started(const Build& build, PtyProgram::Options options = {})
        : program(build.path, options), help(terminalHelp(build.base))
    {
    }
    ::testing::AssertionResult showsHelp()
    {
        if (!program.started()) {
            return ::testing::AssertionFailure() << "not started";
        }
        const std::string got = program.screen(help.size());
        if (got != help) {
            return ::testing::AssertionFailure() << "screen: " << ::testing::PrintToString(got);
        }
        return ::testing::AssertionSuccess();
    }

    PtyProgram program;
    std::string help;
};

bool isRaw(const termios& modes)
{
    return (modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (modes.c_oflag & OPOST) == 0 &&
           (modes.c_iflag & (ICRNL | IXON)) == 0;
}

class BothHostPrograms : public ::testing::TestWithParam<Build> {};

INSTANTIATE_TEST_SUITE_P(Programs, BothHostPrograms, ::testing::Values(kTavlin60, kTavlin70),
                         [](const ::testing::TestParamInfo<Build>& b) { return b.param.name; });

TEST_P(BothHostPrograms, HelpScreenArrivesTranslatedWithTheTerminalRaw)
{
    Started run(GetParam());
    ASSERT_TRUE(run.showsHelp());
    EXPECT_TRUE(isRaw(run.program.modes()));
    EXPECT_EQ(run.program.moreScreen(), "");
}

TEST_P(BothHostPrograms, EscLeavesWithStatusZeroAndTheModesAsFound)
{
    Started run(GetParam());
    ASSERT_TRUE(run.showsHelp());
    run.program.type("a"); // back from the plug, faint
    EXPECT_EQ(run.program.screen(FAINT.size() + 1), FAINT + "a");
    run.program.type("\x1B");
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The program's own exit step: full intensity again; then the host's
    // tidy end.
    EXPECT_EQ(run.program.moreScreen(), NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

TEST(HostProgram, TypedTextComesBackFromTheLoopbackPlugFaint)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    run.program.type("Hi");
    EXPECT_EQ(run.program.screen(FAINT.size() + 2), FAINT + "Hi");
    // Return is CR on the line; the plug brings it back and the automatic
    // line feed follows it.
    run.program.type("\r");
    EXPECT_EQ(run.program.screen(2), "\r\n");
    EXPECT_EQ(run.program.moreScreen(), "");
}

TEST(HostProgram, F20InEveryEncodingShowsTheHelpAtFullIntensity)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    run.program.type("x");
    ASSERT_EQ(run.program.screen(FAINT.size() + 1), FAINT + "x");
    for (const std::string keys : {"\x1B[34~", "\x1B[19;2~"}) {
        run.program.type(keys);
        const std::string expected = NORMAL + run.help + FAINT;
        EXPECT_EQ(run.program.screen(expected.size()), expected) << keys.substr(1);
    }
}

TEST(HostProgram, AFunctionKeyInEachOfItsEncodingsRunsItsCommand)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    // xterm, VT220 and Linux console F2; the screen is at full intensity
    // only for the first.
    EXPECT_EQ((run.program.type("\x1BOQ"), run.program.screen(kClosed.size() + 4)), kClosed + FAINT);
    for (const std::string keys : {"\x1B[12~", "\x1B[[B"}) {
        run.program.type(keys);
        const std::string expected = NORMAL + kClosed + FAINT;
        EXPECT_EQ(run.program.screen(expected.size()), expected) << keys.substr(1);
    }
}

TEST(HostProgram, KeysInOneWriteAreTakenInOrder)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    // F1 opens the buffer; the two keys after it in the same write are text
    // that the plug brings back.
    run.program.type("\x1BOPab");
    const std::string expected = kOpened + FAINT + "ab";
    EXPECT_EQ(run.program.screen(expected.size()), expected);
}

TEST(HostProgram, FileNameInputEchoesAndSavesIntoTheWorkingDirectory)
{
    robust::ScratchDir directory;
    ASSERT_FALSE(directory.path().empty());
    PtyProgram::Options options;
    options.directory = directory.path();
    Started run(kTavlin60, options);
    ASSERT_TRUE(run.showsHelp());

    run.program.type("\x1BOS"); // F4, the buffer is closed and empty
    EXPECT_EQ(run.program.screen(kSavePrompt.size()), kSavePrompt);
    // A typo taken back with Backspace, one character too many, Return.
    // clang-format off
    run.program.type("notx\x7F" "es1234");
    // clang-format on
    const std::string echo = "notx\b \bes123\a";
    EXPECT_EQ(run.program.screen(echo.size()), echo);
    run.program.type("\r");
    const std::string closing = "\r" + kSaved + FAINT;
    EXPECT_EQ(run.program.screen(closing.size()), closing);

    EXPECT_EQ(robust::fileText(directory / "notes123.TXT"), "\x1A");

    run.program.type("\x1B");
    EXPECT_EQ(run.program.waitExit(), 0);
}

struct EndingSignal {
    const char* name;
    int signal;
};

// Parameters print by their names.
void PrintTo(const EndingSignal& value, std::ostream* out)
{
    *out << value.name;
}

class EndingSignalsOnTheLoopback : public ::testing::TestWithParam<EndingSignal> {};

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalsOnTheLoopback,
                         ::testing::Values(EndingSignal{"SIGTERM", SIGTERM}, EndingSignal{"SIGHUP", SIGHUP},
                                           EndingSignal{"SIGINT", SIGINT}, EndingSignal{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<EndingSignal>& s) { return s.param.name; });

TEST_P(EndingSignalsOnTheLoopback, RestoreTheTerminalAndEndByTheSignal)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    run.program.type("a");
    ASSERT_EQ(run.program.screen(FAINT.size() + 1), FAINT + "a");
    kill(run.program.pid(), GetParam().signal);
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    // Received text left the screen faint; the host puts it back.
    EXPECT_EQ(run.program.moreScreen(), NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

class FaultSignals : public ::testing::TestWithParam<EndingSignal> {};

INSTANTIATE_TEST_SUITE_P(Signals, FaultSignals,
                         ::testing::Values(EndingSignal{"SIGSEGV", SIGSEGV}, EndingSignal{"SIGBUS", SIGBUS},
                                           EndingSignal{"SIGABRT", SIGABRT}, EndingSignal{"SIGFPE", SIGFPE}),
                         [](const ::testing::TestParamInfo<EndingSignal>& s) { return s.param.name; });

TEST_P(FaultSignals, RestoreTheTerminalAndTakeTheirDefaultAction)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    kill(run.program.pid(), GetParam().signal);
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

TEST(HostProgram, ASignalInsideAPromptEndsTheRunAsWell)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    run.program.type("\x1B[20~");
    const std::string prompt = promptMessage(PromptId::Echo, '0');
    ASSERT_EQ(run.program.screen(prompt.size()), prompt);
    kill(run.program.pid(), SIGTERM);
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(run.program.moreScreen(), kTidyEnd);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

TEST(HostProgram, ASignalEndsTheRunWhileTheTerminalTakesNoOutput)
{
    Started run(kTavlin60);
    ASSERT_TRUE(run.showsHelp());
    // Far more help screens than the terminal holds, and nobody reads them.
    std::string presses;
    for (int i = 0; i < 40; ++i) {
        presses += "\x1B[34~";
    }
    run.program.type(presses);
    usleep(500'000); // time to fill the terminal and block in a write
    kill(run.program.pid(), SIGTERM);
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

TEST(HostProgram, AHangUpOfATerminalThatIsNotControllingEndsAsSighup)
{
    PtyProgram::Options options;
    options.controllingTerminal = false;
    Started run(kTavlin60, options);
    ASSERT_TRUE(run.showsHelp());
    run.program.console().closeSlave();
    run.program.console().closeMaster();
    const int status = run.program.waitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// --help and --version on standard output, into a file.
std::string outputOf(const char* program, const std::string& argument, int& status)
{
    char path[] = "/tmp/tavlin-out-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    PtyProgram::Options options;
    options.arguments = {argument};
    options.stdoutPath = path;
    PtyProgram run(program, options);
    status = run.waitExit();
    const std::string text = robust::fileText(path);
    std::remove(path);
    return text;
}

TEST(HostProgram, VersionAndHelpPrintAndExitZero)
{
    int status = -1;
    EXPECT_EQ(outputOf(TAVLIN60_PATH, "--version", status), "tavlin60 1.0.0\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(outputOf(TAVLIN70_PATH, "--version", status), "tavlin70 1.0.0\n");

    const std::string help = outputOf(TAVLIN70_PATH, "--help", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(
        help.rfind(
            "Usage: tavlin70 [OPTIONS] [LINE]\nA character terminal for one serial line, its controller at 70H.\n", 0),
        0u)
        << help;
}

TEST(HostProgram, VersionAndHelpThatCannotBeWrittenExitOneWithNothingMore)
{
    for (const char* argument : {"--help", "--version"}) {
        SCOPED_TRACE(argument);
        PtyProgram::Options options;
        options.arguments = {argument};
        options.stdoutPath = "/dev/full";
        expectRefusedStart(TAVLIN60_PATH, options, "", 1);
    }
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    std::string stdinPath;
    std::string stdoutPath;
    std::string message;
};

// Parameters print by their names.
void PrintTo(const Refusal& value, std::ostream* out)
{
    *out << value.name;
}

class StartUpRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartUpRefusals, OneLineOnStandardErrorStatusTwoTerminalUntouched)
{
    PtyProgram::Options options;
    options.arguments = GetParam().arguments;
    options.stdinPath = GetParam().stdinPath;
    options.stdoutPath = GetParam().stdoutPath;
    expectRefusedStart(TAVLIN60_PATH, options, GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Refusals, StartUpRefusals,
    ::testing::Values(
        Refusal{"unknown_option", {"-x"}, "", "",
                "tavlin60: unknown option '-x'\nUsage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"two_lines", {"/dev/ttyS0", "/dev/ttyS1"}, "", "",
                "tavlin60: only one LINE may be given\nUsage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_rate", {"-b", "19200", "/dev/ttyS0"}, "", "",
                "tavlin60: bad value '19200' for '-b': 50, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2000, 2400, "
                "3600, 4800, 7200 or 9600\nUsage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_data_bits", {"--data-bits=9"}, "", "",
                "tavlin60: bad value '9' for '--data-bits': 5, 6, 7 or 8\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_parity", {"-p", "space"}, "", "",
                "tavlin60: bad value 'space' for '-p': none, odd or even\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_stop_bits", {"-s", "0"}, "", "",
                "tavlin60: bad value '0' for '-s': 1, 1.5 or 2\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_switch", {"--echo", "1"}, "", "",
                "tavlin60: bad value '1' for '--echo': on or off\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"value_missing", {"--rts"}, "", "",
                "tavlin60: option '--rts' needs a value\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_line_settings", {"--line-settings", "115200,8X1", "/dev/ttyS0"}, "", "",
                "tavlin60: bad value '115200,8X1' for '--line-settings': RATE,FORMAT such as 115200,8N1 (data bits "
                "5-8, parity N, O or E, stop bits 1, 1.5 or 2)\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"line_settings_on_the_loopback_plug", {"--line-settings", "115200,8N1"}, "", "",
                "tavlin60: --line-settings: the loopback plug has no port to give them to (give LINE)\n"},
        Refusal{"line_settings_on_a_byte_stream", {"--line-settings", "115200,8N1", "tcp://127.0.0.1:1"}, "", "",
                "tavlin60: tcp://127.0.0.1:1: a byte stream has no port to give --line-settings to\n"},
        Refusal{"log_cannot_be_opened", {"--log", "/nonexistent/session.log"}, "", "",
                "tavlin60: /nonexistent/session.log: No such file or directory\n"},
        Refusal{"bad_log_format", {"--log", "/tmp/x.log", "--log-format", "csv"}, "", "",
                "tavlin60: bad value 'csv' for '--log-format': raw, text or hex\n"
                "Usage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"bad_log_rotation", {"--log", "/tmp/x.log", "--log-rotate", "big"}, "", "",
                "tavlin60: bad value 'big' for '--log-rotate': SIZE[,COUNT], such as 10M, 512k,3 or 65536 "
                "(COUNT 1 to 99)\nUsage: tavlin60 [OPTIONS] [LINE]; tavlin60 --help tells more.\n"},
        Refusal{"rotation_of_a_device", {"--log", "/dev/null", "--log-rotate", "1M"}, "", "",
                "tavlin60: /dev/null: not a regular file, which --log-rotate needs\n"},
        Refusal{"recording_cannot_be_opened", {"--record", "/nonexistent/screen.cast"}, "", "",
                "tavlin60: /nonexistent/screen.cast: No such file or directory\n"},
        Refusal{"recording_is_the_log", {"--log", "/dev/null", "--record", "/dev/null"}, "", "",
                "tavlin60: /dev/null: is the log file too\n"},
        Refusal{"missing_line", {"/nonexistent/ttyUSB0"}, "", "",
                "tavlin60: /nonexistent/ttyUSB0: No such file or directory\n"},
        Refusal{"line_not_a_tty", {"/dev/null"}, "", "", "tavlin60: /dev/null: not a terminal device\n"},
        Refusal{"line_a_pty_master", {"/dev/ptmx"}, "", "",
                "tavlin60: /dev/ptmx: the master side of a pseudo-terminal: give its slave side (/dev/pts/N)\n"},
        // Where standard input is no terminal, the one at standard output
        // is the terminal tavlin runs in.
        Refusal{"own_terminal_with_stdin_not_a_tty", {"/dev/tty"}, "/dev/null", "",
                "tavlin60: /dev/tty: is the terminal tavlin runs in\n"},
        Refusal{"own_stdout_with_stdin_not_a_tty", {"/dev/stdout"}, "/dev/null", "",
                "tavlin60: /dev/stdout: is the terminal tavlin runs in\n"}),
    [](const ::testing::TestParamInfo<Refusal>& r) { return r.param.name; });

// clang-format on

// The screen's bytes written to a file as far as they have come, waiting
// with patience until there are `size` of them.
std::string fileOnceItHolds(const std::string& path, size_t size)
{
    std::string text;
    for (const uint64_t until = nowMillis() + kPatienceMillis; nowMillis() < until; usleep(10'000)) {
        text = robust::fileText(path);
        if (text.size() >= size) {
            break;
        }
    }
    return text;
}

// Standard input that is no terminal is a script of keys
// (tests/linux/start/script_e2e_test.cpp): /dev/null is one at its end. The
// terminal it writes to keeps its modes (its output processing turns each
// LF into CR LF), and the run ends by itself.
TEST(HostProgram, StandardInputThatIsNoTerminalIsAScriptAndTheTerminalKeepsItsModes)
{
    PtyProgram::Options options;
    options.stdinPath = "/dev/null";
    options.arguments = {"--quiet-end", "0.2"};
    PtyProgram run(TAVLIN60_PATH, options);
    const std::string help = replaced(terminalHelp(0x60), "\n", "\r\n");
    EXPECT_EQ(run.screen(help.size()), help);
    EXPECT_TRUE(sameModes(run.modes(), run.modesBefore()));
    EXPECT_EQ(run.waitExit(), 0);
    // Nothing was received: the screen is at full intensity still.
    EXPECT_EQ(run.moreScreen(), kTidyEnd);
    EXPECT_TRUE(sameModes(run.modes(), run.modesBefore()));
}

// Standard output that is no terminal gets the screen's bytes as a terminal
// would; the keys come from the terminal, raw, as ever.
TEST(HostProgram, StandardOutputThatIsNoTerminalGetsTheScreensBytes)
{
    char path[] = "/tmp/tavlin-screen-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    PtyProgram::Options options;
    options.stdoutPath = path;
    PtyProgram run(TAVLIN60_PATH, options);
    const std::string help = terminalHelp(0x60);
    EXPECT_EQ(fileOnceItHolds(path, help.size()), help);
    EXPECT_TRUE(isRaw(run.modes()));
    run.type("a"); // back from the plug, faint
    EXPECT_EQ(fileOnceItHolds(path, help.size() + FAINT.size() + 1), help + FAINT + "a");
    run.type("\x1B");
    EXPECT_EQ(run.waitExit(), 0);
    // The run has ended: the file is whole.
    EXPECT_EQ(robust::fileText(path), help + FAINT + "a" + NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.modes(), run.modesBefore()));
    std::remove(path);
}

struct OwnTerminal {
    const char* name;
    // The LINE argument; empty for the terminal's own path, as $(tty) gives it.
    std::string line;
};

void PrintTo(const OwnTerminal& value, std::ostream* out)
{
    *out << value.name;
}

class OwnTerminalAsLine : public ::testing::TestWithParam<OwnTerminal> {};

TEST_P(OwnTerminalAsLine, IsRefusedWithTheTerminalUntouched)
{
    PtyProgram::Options options;
    options.stderrToPipe = true;
    // The test's terminal is made before the program starts; its path is
    // found in the child by the shell, as a user's $(tty) would be.
    std::string program = TAVLIN60_PATH;
    if (GetParam().line.empty()) {
        program = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" \"$(tty)\"", TAVLIN60_PATH};
    } else {
        options.arguments = {GetParam().line};
    }
    PtyProgram run(program.c_str(), options);
    const std::string spelled = GetParam().line.empty() ? run.console().path() : GetParam().line;
    expectRefusedStart(run, "tavlin60: " + spelled + ": is the terminal tavlin runs in\n");
}

INSTANTIATE_TEST_SUITE_P(Spellings, OwnTerminalAsLine,
                         ::testing::Values(OwnTerminal{"its_own_path", ""}, OwnTerminal{"dev_tty", "/dev/tty"},
                                           OwnTerminal{"dev_stdin", "/dev/stdin"}, OwnTerminal{"dev_fd_0", "/dev/fd/0"},
                                           OwnTerminal{"proc_self_fd_1", "/proc/self/fd/1"}),
                         [](const ::testing::TestParamInfo<OwnTerminal>& which) { return which.param.name; });

// A second pseudo-terminal as LINE: the test is the far side.
class OnAPtyLine : public ::testing::Test {
protected:
    PtyPair line;

    PtyProgram::Options withLine()
    {
        PtyProgram::Options options;
        options.arguments = {line.path()};
        return options;
    }
    std::string lineReceives(size_t size)
    {
        std::string got;
        readUntilSize(line.master(), got, size);
        return got;
    }
};

TEST_F(OnAPtyLine, TypedKeysGoOutAndReceivedTextIsShownFaint)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());

    run.program.type("hi\r\x7F\x01");
    EXPECT_EQ(lineReceives(5), "hi\r\x7F\x01");
    line.write("ok\r");
    const std::string expected = FAINT + "ok\r\n";
    EXPECT_EQ(run.program.screen(expected.size()), expected);

    run.program.type("\x1B");
    EXPECT_EQ(run.program.waitExit(), 0);
    EXPECT_EQ(run.program.moreScreen(), NORMAL + kTidyEnd);
    EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
}

// libtelnet (and the zlib it brings) is opened by an rfc2217 line only:
// every other run would carry it resident for nothing.
TEST_F(OnAPtyLine, MapsNoTelnetLibrary)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());

    std::ifstream maps("/proc/" + std::to_string(run.program.programPid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    std::string mapped;
    for (std::string entry; std::getline(maps, entry);) {
        if (entry.find("libtelnet") != std::string::npos || entry.find("libz.so") != std::string::npos) {
            mapped += entry + "\n";
        }
    }
    EXPECT_EQ(mapped, "");

    run.program.type("\x1B");
    EXPECT_EQ(run.program.waitExit(), 0);
}

TEST_F(OnAPtyLine, AltKeysGiveNothingAndDoNotEndTheRun)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());

    // Alt+x, Alt+ESC, Alt+Return and Alt+F as xterm sends them (ESC and the
    // key in one write), each followed a little later by a plain key.
    // clang-format off
    for (const std::string alt : {"\x1Bx", "\x1B\x1B", "\x1B\r", "\x1B" "F"}) {
        // clang-format on
        run.program.type(alt);
        usleep(150'000); // past the lone-ESC time: nothing is left waiting
        run.program.type("k");
        EXPECT_EQ(lineReceives(1), "k") << ::testing::PrintToString(alt);
    }
    EXPECT_EQ(run.program.waitExit(100), -1); // still running
    EXPECT_EQ(run.program.moreScreen(), "");

    run.program.type("\x1B");
    EXPECT_EQ(run.program.waitExit(), 0);
    EXPECT_EQ(readQuietly(line.master(), 100), "");
}

// The wake-ups for received bytes read no clock unless a timer is set: the
// lone ESC's is, so it still runs out while the line keeps waking the run.
TEST_F(OnAPtyLine, ALoneEscEndsTheRunThoughTheLineWakesItMeanwhile)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());

    run.program.type("\x1B");
    line.write("a");
    EXPECT_EQ(run.program.screen(FAINT.size() + 1), FAINT + "a");
    line.write("b");
    EXPECT_EQ(run.program.screen(1), "b");
    EXPECT_EQ(run.program.waitExit(), 0);
}

TEST_F(OnAPtyLine, TheScreensSequencesFromTheFarSideAreTranslatedToo)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());
    // One sequence at a time, so the program sleeps in the middle of each.
    const std::pair<std::string, std::string> steps[] = {
        {"A\x1B", FAINT + "A"},
        {"G4B\x1BG", "\x1B[7mB"},
        {"0\x1B(C", "\x1B[27m\x1B[22mC"},
    };
    for (const auto& [sent, shown] : steps) {
        line.write(sent);
        EXPECT_EQ(run.program.screen(shown.size()), shown) << ::testing::PrintToString(sent);
    }
    EXPECT_EQ(run.program.moreScreen(), "");
}

TEST_F(OnAPtyLine, ReceivedTextStaysFaintAfterARemotesRenditionReset)
{
    ASSERT_TRUE(line.ok());
    Started run(kTavlin60, withLine());
    ASSERT_TRUE(run.showsHelp());
    // As `ls --color` and a coloured prompt send them; the second split so
    // that the program sleeps inside it.
    const std::pair<std::string, std::string> steps[] = {
        {"a\x1B[0mb", FAINT + "a\x1B[0m" + FAINT + "b"},
        {"\x1B[0;1;3", "\x1B[0;1;3"},
        {"4mc\x1B[m", "4m" + FAINT + "c\x1B[m" + FAINT},
        {"\x1B[1;31md\x1B[7me", "\x1B[1;31md\x1B[7me"},
    };
    for (const auto& [sent, shown] : steps) {
        line.write(sent);
        EXPECT_EQ(run.program.screen(shown.size()), shown) << ::testing::PrintToString(sent);
    }
    EXPECT_EQ(run.program.moreScreen(), "");
}

struct WayOut {
    const char* name;
    int signal; // 0: ESC
};

void PrintTo(const WayOut& value, std::ostream* out)
{
    *out << value.name;
}

class LineSettingsAtTheEnd : public OnAPtyLine, public ::testing::WithParamInterface<WayOut> {};

TEST_P(LineSettingsAtTheEnd, AreAsTheProgramFoundThem)
{
    ASSERT_TRUE(line.ok());
    const termios found = line.modes();
    {
        Started run(kTavlin60, withLine());
        ASSERT_TRUE(run.showsHelp());
        ASSERT_FALSE(sameModes(line.modes(), found)); // raw, 300 bit/s
        if (GetParam().signal == 0) {
            run.program.type("\x1B");
            EXPECT_EQ(run.program.waitExit(), 0);
        } else {
            kill(run.program.pid(), GetParam().signal);
            const int status = run.program.waitExit();
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), GetParam().signal);
        }
        EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
    }
    EXPECT_TRUE(sameModes(line.modes(), found));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, LineSettingsAtTheEnd,
                         ::testing::Values(WayOut{"Esc", 0}, WayOut{"SIGTERM", SIGTERM}, WayOut{"SIGHUP", SIGHUP},
                                           WayOut{"SIGUSR1", SIGUSR1}, WayOut{"SIGSEGV", SIGSEGV}),
                         [](const ::testing::TestParamInfo<WayOut>& which) { return which.param.name; });

TEST_F(OnAPtyLine, EscAndSigtermLeaveTheSameEndAfterARemotesModes)
{
    ASSERT_TRUE(line.ok());
    // Application cursor keys and keypad, reverse video, colour, mouse
    // reporting, bracketed paste, the alternate screen, a hidden cursor,
    // insert mode, origin mode, no autowrap, a scroll region, a character
    // set shifted in, and a device control string left open.
    const std::string modes = "\x1B[?1h\x1B=\x1B[7;31mX\x1B[?1000;1006h\x1B[?2004h\x1B[?1049h\x1B[?25l"
                              "\x1B[4h\x1B[?6h\x1B[?7l\x1B[5;10r\x1B*0\x1Bn\x0E\x1BP1$r";
    const std::string end = "\x1B[22m\x1B\\\x1B[?1049l"
                            "\x1B[0m\x1B[?1;9;1000;1001;1002;1003;1004;1005;1006;1015;1016;2004l\x1B[?25h\x1B>"
                            "\x1B[4l\x1B[?7h\x1B(B\x1B)B\x1B*B\x1B+B\x0F\x1B[?6l\x1B[r\x1B[9999H\n";
    for (const int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal == 0 ? "ESC" : "SIGTERM");
        PtyPair far;
        ASSERT_TRUE(far.ok());
        PtyProgram::Options options;
        options.arguments = {far.path()};
        Started run(kTavlin60, options);
        ASSERT_TRUE(run.showsHelp());
        far.write(modes);
        EXPECT_EQ(run.program.screen(FAINT.size() + modes.size()), FAINT + modes);
        if (signal == 0) {
            run.program.type("\x1B");
        } else {
            kill(run.program.pid(), signal);
        }
        run.program.waitExit();
        EXPECT_EQ(run.program.moreScreen(), end);
        EXPECT_TRUE(sameModes(run.program.modes(), run.program.modesBefore()));
    }
}

TEST_F(OnAPtyLine, ASecondProgramOnTheSameLineIsRefused)
{
    ASSERT_TRUE(line.ok());
    Started first(kTavlin60, withLine());
    ASSERT_TRUE(first.showsHelp());

    expectRefusedStart(TAVLIN70_PATH, withLine(), "tavlin70: " + line.path() + ": in use by another program\n");
}

} // namespace
} // namespace tavlin::testing
