// The real tavlin60 with --record: `asciinema cat` of the recording prints
// exactly the bytes the terminal received in a UTF-8 session, a character
// split between two writes included; the file is valid JSON line by line
// after a SIGKILL in the middle of a stream; a resize is an "r" event and
// typed keys "i" events only with --record-input; a recording that cannot
// be written is told once and the run goes on; one that would go into a
// file that holds something is refused at the start. After every way out
// (ESC, the ending signals, the terminal gone, a fault) the recording is
// whole, with the end of the run's last bytes where the run wrote them,
// and the log's last entry says how the run ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linux/support/refused_start.h"
#include "tests/linux/support/robustness_support.h"
#include "tests/linux/support/session_run.h"

namespace tavlin::testing {
namespace {

using robust::fileText;
using robust::ScratchDir;

// Where Debian puts asciinema.
constexpr const char* kAsciinema = "/usr/bin/asciinema";

bool haveAsciinema()
{
    return access(kAsciinema, X_OK) == 0;
}

// What `asciinema cat` prints of `cast`: it reads the terminal it runs in,
// so it gets one of its own.
std::string asciinemaCat(const std::string& cast)
{
    PtyProgram::Options options;
    // asciinema keeps an id of its own under its configuration directory:
    // one beside the recording, not the user's.
    options.arguments = {"PYTHONIOENCODING=utf-8",
                         "LC_ALL=C.UTF-8",
                         "ASCIINEMA_CONFIG_HOME=" + cast + ".asciinema",
                         kAsciinema,
                         "cat",
                         cast};
    PtyProgram cat("/usr/bin/env", options);
    std::string printed;
    while (cat.waitExit(50) < 0) {
        printed += cat.moreScreen(20);
    }
    return printed + cat.moreScreen(100);
}

// Every line of `cast` parsed as JSON by Python's json module: the header
// an object of version 2, each event [seconds, kind, text] with the times
// in order; "ok" and the kinds of the events, or what is wrong.
std::string parsedLineByLine(const std::string& cast)
{
    const std::string script = "import json,sys\n"
                               "lines=open(sys.argv[1],encoding='utf-8').read().split('\\n')\n"
                               "assert lines[-1]=='', 'no line end at the end'\n"
                               "h=json.loads(lines[0])\n"
                               "assert h['version']==2 and h['width']>0 and h['height']>0, h\n"
                               "kinds='';last=0.0\n"
                               "for l in lines[1:-1]:\n"
                               "  t,k,s=json.loads(l)\n"
                               "  assert isinstance(t,float) and t>=last and k in 'oir' and isinstance(s,str), l\n"
                               "  last=t;kinds+=k\n"
                               "print('ok',kinds)\n";
    // Through a file: the script holds quotes of every kind.
    const std::string scriptPath = cast + ".py";
    robust::writeFile(scriptPath, script);
    FILE* run = popen(("python3 '" + scriptPath + "' '" + cast + "' 2>&1").c_str(), "r");
    std::string out;
    char chunk[4096];
    for (size_t got = fread(chunk, 1, sizeof chunk, run); got > 0; got = fread(chunk, 1, sizeof chunk, run)) {
        out.append(chunk, got);
    }
    pclose(run);
    return out;
}

TEST(ScreenRecordingFile, AsciinemaCatPrintsExactlyWhatTheTerminalReceived)
{
    if (!haveAsciinema()) {
        GTEST_SKIP() << "asciinema is not installed (scripts/prerequisites tests)";
    }
    ScratchDir directory;
    const std::string cast = directory / "session.cast";
    SessionRun run({"-d", "8", "-p", "none", "--record", cast});
    ASSERT_TRUE(run.line.ok());
    std::string terminal = run.program->screen(terminalHelp(0x60).size());
    ASSERT_EQ(terminal, terminalHelp(0x60));
    // clang-format off
    run.line.write("Gr\xC3\xBC\xC3\x9F" "e \x1B[1;34mblue\x1B[0m \xE2\x82\xAC\r\n");
    terminal += run.program->moreScreen(200);
    // One character cut between two writes to the terminal.
    run.line.write("caf\xC3");
    terminal += run.program->moreScreen(200);
    run.line.write("\xA9 \xF0\x9F\x98\x80 done\r\n");
    // clang-format on
    terminal += run.program->moreScreen(200);
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
    terminal += run.program->moreScreen(200);
    ASSERT_NE(terminal.find("caf"), std::string::npos);
    const std::string printed = asciinemaCat(cast);
    EXPECT_EQ(printed.size(), terminal.size());
    EXPECT_TRUE(printed == terminal) << ::testing::PrintToString(printed);
}

TEST(ScreenRecordingFile, IsValidLineByLineAfterASigkillInTheMiddleOfAStream)
{
    ScratchDir directory;
    const std::string cast = directory / "killed.cast";
    SessionRun run({"--record", cast, "--record-input"});
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    std::string text;
    for (int i = 0; text.size() < 400'000; ++i) {
        text += "line " + std::to_string(i) + " \xC3\xA9\x1B[2m\r\n";
    }
    // Half of it shown, a key typed (and written within the recording's
    // half second), and the rest on its way when the run is killed.
    run.receive(text.substr(0, text.size() / 2));
    run.program->type("k");
    usleep(700'000);
    run.line.writeSome(text.substr(text.size() / 2));
    usleep(20'000);
    kill(run.program->pid(), SIGKILL);
    const int status = run.program->waitExit();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string parsed = parsedLineByLine(cast);
    EXPECT_EQ(parsed.rfind("ok o", 0), 0u) << parsed;
    EXPECT_NE(parsed.find('i'), std::string::npos) << parsed;
}

struct Keys {
    const char* name;
    bool recorded;
};

void PrintTo(const Keys& value, std::ostream* out)
{
    *out << value.name;
}

class ResizesAndKeys : public ::testing::TestWithParam<Keys> {};

TEST_P(ResizesAndKeys, AResizeIsAnEventAndTypedKeysOnlyWhenAsked)
{
    ScratchDir directory;
    const std::string cast = directory / "keys.cast";
    std::vector<std::string> arguments = {"--record", cast};
    if (GetParam().recorded) {
        arguments.push_back("--record-input");
    }
    SessionRun run(arguments);
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    // The window grows: the terminal's foreground job hears SIGWINCH.
    const winsize larger{30, 100, 0, 0};
    ASSERT_EQ(ioctl(run.program->console().master(), TIOCSWINSZ, &larger), 0);
    usleep(100'000);
    run.program->type("secret");
    std::string sent;
    readUntilSize(run.line.master(), sent, 6);
    EXPECT_EQ(sent, "secret");
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
    const std::string recorded = fileText(cast);
    EXPECT_NE(recorded.find(", \"r\", \"100x30\"]\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("secret") != std::string::npos, GetParam().recorded);
    EXPECT_EQ(recorded.find(", \"i\", ") != std::string::npos, GetParam().recorded);
    EXPECT_EQ(parsedLineByLine(cast).rfind("ok", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(ScreenRecordingFile, ResizesAndKeys,
                         ::testing::Values(Keys{"keys_left_out", false}, Keys{"keys_recorded", true}),
                         [](const ::testing::TestParamInfo<Keys>& k) { return k.param.name; });

struct WayOut {
    const char* name;
    int signal; // 0: ESC; -1: the terminal closed
    std::string exit;
    bool tidyEnd; // the terminal took the end of the run
};

void PrintTo(const WayOut& value, std::ostream* out)
{
    *out << value.name;
}

// `bytes` as the recording writes them inside a JSON string.
std::string jsonEscaped(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += std::string("\\") + c;
        } else if (byte < 0x20) {
            snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

class EveryWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(EveryWayOut, LeavesTheRecordingWholeAndTheLogSayingHowItEnded)
{
    ScratchDir directory;
    const std::string cast = directory / "end.cast";
    const std::string log = directory / "end.log";
    SessionRun run({"--record", cast, "--log", log, "--log-format", "text", "--log-time", "start"});
    ASSERT_TRUE(run.line.ok());
    ASSERT_EQ(run.program->screen(terminalHelp(0x60).size()), terminalHelp(0x60));
    run.receive("some text\r\n");
    if (GetParam().signal == 0) {
        run.program->type("\x1B");
    } else if (GetParam().signal < 0) {
        run.program->console().closeMaster();
    } else {
        kill(run.program->pid(), GetParam().signal);
    }
    const int status = run.program->waitExit();
    ASSERT_NE(status, -1);
    EXPECT_EQ(parsedLineByLine(cast).rfind("ok o", 0), 0u) << fileText(cast);
    // The end of the run is in the recording where the terminal took it: not
    // on a terminal gone, nor after a fault, whose handler writes only.
    const bool tidy = fileText(cast).find(jsonEscaped(kTidyEnd)) != std::string::npos;
    EXPECT_EQ(tidy, GetParam().tidyEnd) << fileText(cast);
    const std::string logged = fileText(log);
    const size_t last = logged.rfind('\n', logged.size() - 2);
    ASSERT_NE(last, std::string::npos);
    const std::string entry = logged.substr(last + 1);
    EXPECT_EQ(entry.substr(entry.find(' ') + 1), "* " + GetParam().exit + "\n") << logged;
}

INSTANTIATE_TEST_SUITE_P(ScreenRecordingFile, EveryWayOut,
                         ::testing::Values(WayOut{"esc", 0, "exit: the program ended, status 0", true},
                                           WayOut{"sigterm", SIGTERM, "exit: SIGTERM", true},
                                           WayOut{"sighup", SIGHUP, "exit: SIGHUP", true},
                                           WayOut{"terminal_gone", -1, "exit: SIGHUP", false},
                                           WayOut{"fault", SIGSEGV, "exit: a fault, SIGSEGV", false}),
                         [](const ::testing::TestParamInfo<WayOut>& w) { return w.param.name; });

TEST(ScreenRecordingFile, ARecordingThatCannotBeWrittenIsToldOnceAndTheRunGoesOn)
{
    SessionRun run({"--record", "/dev/full"});
    ASSERT_TRUE(run.line.ok());
    // Told once the program waits in its main loop, after the help screen.
    const std::string shown =
        terminalHelp(0x60) + "tavlin60: /dev/full: No space left on device; recording stopped\r\n";
    EXPECT_EQ(run.program->screen(shown.size()), shown);
    run.line.write("abc");
    EXPECT_EQ(run.program->screen(FAINT.size() + 3), FAINT + "abc");
    EXPECT_EQ(run.program->moreScreen(1200), "");
    run.program->type("\x1B");
    EXPECT_EQ(run.program->waitExit(), 0);
}

TEST(ScreenRecordingFile, AFileThatHoldsSomethingIsRefusedAtTheStart)
{
    ScratchDir directory;
    const std::string cast = directory / "old.cast";
    robust::writeFile(cast, "{\"version\": 2}\n");
    PtyProgram::Options options;
    options.arguments = {"--record", cast};
    expectRefusedStart(TAVLIN60_PATH, options,
                       "tavlin60: " + cast + ": holds something already: a recording goes into a new or empty file\n");
    EXPECT_EQ(fileText(cast), "{\"version\": 2}\n");
}

} // namespace
} // namespace tavlin::testing
