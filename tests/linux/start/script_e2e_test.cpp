// The real tavlin60 driven by a script: standard input a pipe the test
// writes, standard output a file, a pseudo-terminal as LINE whose far side
// the test holds. The script's bytes are keys as typed ones are; they reach
// the line whole and in order, after the start-up answers; what the far end
// answers reaches the file; and at the script's end the run ends by itself,
// with status 0, once the line has been quiet for --quiet-end.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "tests/linux/support/answered_prompts.h"
#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.ok());
        const int fd = mkstemp(out_);
        ASSERT_GE(fd, 0);
        close(fd);
        lineBefore_ = line.modes();
    }
    void TearDown() override { std::remove(out_); }

    // tavlin60 with `arguments` and the line's path, the script's pipe as
    // standard input and the file as standard output.
    void start(std::vector<std::string> arguments)
    {
        PtyProgram::Options options;
        options.arguments = std::move(arguments);
        options.arguments.push_back(line.path());
        options.stdinFromPipe = true;
        options.stdoutPath = out_;
        program = std::make_unique<PtyProgram>(TAVLIN60_PATH, options);
        ASSERT_TRUE(program->started());
    }
    // What the far side reads.
    std::string lineReceives(size_t size)
    {
        std::string got;
        readUntilSize(line.master(), got, size);
        return got;
    }
    // The run has ended by itself with status 0, and given the line back.
    ::testing::AssertionResult endedByItself(int patienceMillis = kPatienceMillis)
    {
        const int status = program->waitExit(patienceMillis);
        if (status != 0) {
            return ::testing::AssertionFailure() << "status " << status;
        }
        if (!sameModes(line.modes(), lineBefore_)) {
            return ::testing::AssertionFailure() << "the line's settings were not given back";
        }
        return ::testing::AssertionSuccess();
    }
    std::string screen() const
    {
        std::ifstream in(out_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string out() const { return out_; }

    PtyPair line;
    std::unique_ptr<PtyProgram> program;
    const std::string help = terminalHelp(0x60);

private:
    char out_[32] = "/tmp/tavlin-script-XXXXXX";
    termios lineBefore_{};
};

TEST_F(Script, PrintfsBytesReachTheLineAndTheFarEndsAnswerTheFile)
{
    start({"-b", "9600", "-d", "8", "-p", "none", "--auto-lf", "off"});
    program->writeInput("uname -a\r");
    program->closeInput();
    EXPECT_EQ(lineReceives(9), "uname -a\r");
    line.write("Linux box 6.1.0 x86_64\r\n");
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + screenOf({kRate9600, kDataBits8, kParityNone, kAutoLfOff}) +
                            "Linux box 6.1.0 x86_64\r\n" + NORMAL + kTidyEnd);
    EXPECT_EQ(readQuietly(line.master(), 100), "");
}

TEST_F(Script, LongerThanTheKeyboardsQueueReachesTheLineWholeAndInOrder)
{
    start({});
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text += "echo " + std::to_string(i) + "\r";
    }
    program->writeInput(text);
    program->closeInput();
    EXPECT_EQ(lineReceives(text.size()), text);
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + kTidyEnd); // the far end said nothing
}

TEST_F(Script, ItsKeysAreDecodedAsTypedOnesAfterTheStartUpAnswers)
{
    // F12 and O (9600 bit/s), Up (ENQ), text; behind the answer of -d 8.
    start({"-d", "8", "--quiet-end", "0.2"});
    program->writeInput(kF12 + "O\x1B[Ahi\r");
    program->closeInput();
    EXPECT_EQ(lineReceives(4), "\x05hi\r");
    DeviceTermios settings{};
    EXPECT_EQ(tty_ioctl::readTermios(line.slave(), settings), 0);
    EXPECT_EQ(settings.outputSpeed, 9600u);
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + screenOf({kDataBits8}) + NORMAL + promptMessage(PromptId::Rate, 'F') + "O\r\n\n" +
                            FAINT + NORMAL + kTidyEnd);
}

TEST_F(Script, TheRunLastsWhileTheFarEndAnswers)
{
    start({"--auto-lf", "off", "--quiet-end", "2"});
    program->writeInput("ls\r");
    program->closeInput();
    ASSERT_EQ(lineReceives(3), "ls\r");
    // An answer in pieces, each well inside the quiet time after the last.
    for (const char* piece : {"a.txt\r\n", "b.txt\r\n", "c.txt\r\n"}) {
        usleep(200'000);
        line.write(piece);
    }
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + screenOf({kAutoLfOff}) + "a.txt\r\nb.txt\r\nc.txt\r\n" + NORMAL + kTidyEnd);
}

TEST_F(Script, WhatArrivedWhileItWasStoppedIsShownWholeBeforeTheEnd)
{
    // Stopped past its quiet time with an answer waiting: on continuing,
    // the answer is news, not the end of the quiet.
    start({"--quiet-end", "0.3"});
    program->writeInput("ls\r");
    program->closeInput();
    ASSERT_EQ(lineReceives(3), "ls\r");
    ASSERT_EQ(kill(program->pid(), SIGSTOP), 0);
    ASSERT_TRUE(robust::stops(program->pid()));
    line.write("a.txt b.txt c.txt");
    usleep(600'000); // twice the quiet time passes while it is stopped
    ASSERT_EQ(kill(program->pid(), SIGCONT), 0);
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + FAINT + "a.txt b.txt c.txt" + NORMAL + kTidyEnd);
}

TEST_F(Script, ALoneEscAtItsEndLeavesAtOnce)
{
    // Far sooner than the quiet time: the patience is a sixth of it.
    start({"--quiet-end", "60"});
    program->writeInput("a\x1B");
    program->closeInput();
    EXPECT_EQ(lineReceives(1), "a");
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + kTidyEnd);
}

TEST_F(Script, ThatEndsInsideAPromptEndsAfterTheQuietAllTheSame)
{
    start({"--quiet-end", "0.2"});
    program->writeInput(kF12);
    program->closeInput();
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + promptMessage(PromptId::Rate, 'F') + kTidyEnd);
    EXPECT_EQ(readQuietly(line.master(), 100), "");
}

TEST_F(Script, ThatIsSlowIsWaitedFor)
{
    // The script's pipe stays open: its end, not the quiet, ends the wait.
    start({"--quiet-end", "0.2"});
    program->writeInput("a");
    EXPECT_EQ(lineReceives(1), "a");
    usleep(600'000);
    EXPECT_EQ(program->waitExit(0), -1);
    program->writeInput("b");
    program->closeInput();
    EXPECT_EQ(lineReceives(1), "b");
    ASSERT_TRUE(endedByItself());
}

// On a LINE that passes for a serial port (output_queue_shim.cpp under the
// program), whose driver still holds what was sent for a while: the quiet
// counts from when it has left, so an answer that comes after that is shown;
// and a driver whose bytes do not move is not waited for without end.
class ScriptOnASerialPort : public Script {
protected:
    void startShimmed(bool stuck)
    {
        PtyProgram::Options options;
        options.arguments = {"ASAN_OPTIONS=verify_asan_link_order=0",
                             std::string("LD_PRELOAD=") + TAVLIN_OUTPUT_QUEUE_SHIM,
                             "TAVLIN_SHIM_LINE=" + line.path(),
                             "TAVLIN_SHIM_LOG=" + calls(),
                             TAVLIN60_PATH,
                             "--auto-lf",
                             "off",
                             "--quiet-end",
                             "0.5",
                             line.path()};
        if (stuck) {
            options.arguments.insert(options.arguments.begin(), "TAVLIN_SHIM_STUCK=1");
        }
        options.stdinFromPipe = true;
        options.stdoutPath = out();
        program = std::make_unique<PtyProgram>("/usr/bin/env", options);
        ASSERT_TRUE(program->started());
    }
    std::string calls() const { return drive / "calls"; }

    robust::ScratchDir drive;
};

TEST_F(ScriptOnASerialPort, TheQuietCountsFromWhenWhatWasSentHasLeft)
{
    ASSERT_NO_FATAL_FAILURE(startShimmed(false));
    program->writeInput("x");
    program->closeInput();
    EXPECT_EQ(lineReceives(1), "x");
    // The driver says it has emptied: the far end answers only now.
    const std::string emptied = "write 1\nTIOCOUTQ 3\nTIOCOUTQ 2\nTIOCOUTQ 1\nTIOCOUTQ 0\n";
    for (const uint64_t until = nowMillis() + kPatienceMillis;
         robust::fileText(calls()).find(emptied) == std::string::npos && nowMillis() < until;) {
        usleep(5'000);
    }
    ASSERT_NE(robust::fileText(calls()).find(emptied), std::string::npos) << robust::fileText(calls());
    line.write("ok\r");
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + screenOf({kAutoLfOff}) + "ok\r" + NORMAL + kTidyEnd);
}

TEST_F(ScriptOnASerialPort, ADriverWhoseBytesDoNotMoveIsNotWaitedForWithoutEnd)
{
    ASSERT_NO_FATAL_FAILURE(startShimmed(true));
    program->writeInput("x");
    program->closeInput();
    EXPECT_EQ(lineReceives(1), "x");
    ASSERT_TRUE(endedByItself());
    EXPECT_EQ(screen(), help + screenOf({kAutoLfOff}) + NORMAL + kTidyEnd);
}

} // namespace
} // namespace tavlin::testing
