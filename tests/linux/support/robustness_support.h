// Shared pieces of the robustness tests of the real programs: the keys as an
// xterm sends them, the screen's sequences as the terminal gets them, a
// scratch directory for drive A:, a pseudo-terminal LINE behind a symbolic
// link (so that it can hang up and come back at the same path), and a run
// of tavlin60 whose screen is checked whole, piece by piece.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/support/pty_program.h"
#include "tests/support/scenario.h"
#include "tests/support/system_texts.h"

namespace tavlin::testing::robust {

// The ESC key as a terminal sends it (the function keys are pty_program.h's).
inline const std::string kEscKey = "\x1B";

// The host's notice about LINE while received text is shown faint: on a
// line of its own (`midLine`: after text that did not end one), at full
// intensity, then faint again.
inline std::string lineNotice(const std::string& line, const std::string& text, bool midLine = false)
{
    return (midLine ? "\r\n" : "") + NORMAL + "tavlin60: " + line + ": " + text + "\r\n" + FAINT;
}
inline const std::string kGone = "gone, waiting for it";
inline const std::string kBack = "back";

// `count` letters, a to z over and over.
inline std::string letters(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    return text;
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Anything at `path`, a symbolic link that leads nowhere too.
inline bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A UUCP lock file as minicom writes it: the process id in ten columns and
// a line end.
inline std::string lockText(pid_t pid)
{
    char text[16];
    snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A fresh directory, removed with what is in it.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/tavlin-robust-XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~ScratchDir()
    {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            (void)!system(command.c_str());
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// A pseudo-terminal as LINE, reached through a symbolic link: hanging up
// closes the pair, coming back opens a new one and points the link at it.
class LinkedLine {
public:
    explicit LinkedLine(const std::string& link) : link_(link) { comeBack(); }

    const std::string& path() const { return link_; }
    bool ok() const { return pty_ && pty_->ok(); }
    PtyPair& pty() { return *pty_; }

    void hangUp()
    {
        pty_.reset();
        unlink(link_.c_str());
    }
    void comeBack()
    {
        pty_ = std::make_unique<PtyPair>();
        unlink(link_.c_str());
        if (pty_->ok()) {
            (void)!symlink(pty_->path().c_str(), link_.c_str());
        }
    }
    void send(const std::string& bytes) { pty_->write(bytes); }
    // As much of `bytes` as the pseudo-terminal takes now, without waiting
    // for the program to read: how much that was.
    size_t sendSome(const std::string& bytes) { return pty_->writeSome(bytes); }
    // The next `size` bytes the far side gets.
    std::string receive(size_t size, int patienceMillis = kPatienceMillis)
    {
        std::string got;
        readUntilSize(pty_->master(), got, size, patienceMillis);
        return got;
    }
    std::string receiveQuietly(int forMillis = 300) { return readQuietly(pty_->master(), forMillis); }

private:
    std::string link_;
    std::unique_ptr<PtyPair> pty_;
};

// How the robustness tests start tavlin60: on `line`, with drive A: in
// `drive`.
inline PtyProgram::Options onLine(const ScratchDir& drive, const LinkedLine& line)
{
    PtyProgram::Options options;
    options.directory = drive.path();
    options.arguments = {line.path()};
    return options;
}

// The process's state as the kernel shows it ('S' asleep, 'T' stopped),
// or 0 where there is no such process.
inline char processState(pid_t pid)
{
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the command name, which is in parentheses.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

// Waits, with patience, until SIGSTOP has stopped the process: until then
// it may still read what the test sends it.
inline bool stops(pid_t pid)
{
    const uint64_t until = nowMillis() + kPatienceMillis;
    while (processState(pid) != 'T') {
        if (nowMillis() >= until) {
            return false;
        }
        usleep(1'000);
    }
    return true;
}

// The process sleeps in the kernel and stays there: asleep ('S') at each
// of `looks` looks `everyMillis` apart, and woken not once in between (each
// wake-up is a voluntary switch). Only while nothing is sent its way.
inline ::testing::AssertionResult staysAsleep(pid_t pid, int looks = 20, int everyMillis = 10)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto switches = [&proc] {
        std::ifstream status(proc + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                return std::stol(line.substr(line.find(':') + 1));
            }
        }
        return -1L;
    };
    const long before = switches();
    for (int look = 0; look < looks; ++look) {
        const char state = processState(pid);
        if (state == '\0') {
            return ::testing::AssertionFailure() << "no " << proc << "/stat";
        }
        if (state != 'S') {
            return ::testing::AssertionFailure() << "state " << state << " at look " << look;
        }
        usleep(static_cast<useconds_t>(everyMillis) * 1000);
    }
    const long after = switches();
    if (before < 0 || after != before) {
        return ::testing::AssertionFailure() << (after - before) << " wake-ups";
    }
    return ::testing::AssertionSuccess();
}

// Waits, with patience, until the process sleeps and stays asleep.
inline bool fallsAsleep(pid_t pid)
{
    const uint64_t until = nowMillis() + kPatienceMillis;
    while (!staysAsleep(pid, 5, 20)) {
        if (nowMillis() >= until) {
            return false;
        }
    }
    return true;
}

// How many bytes the process has written in all, or -1.
inline long bytesWritten(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.rfind("wchar:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// True when a fresh open of the line and an exclusive flock on it succeed:
// no program holds it.
inline bool lineIsFree(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// A run of the real tavlin60 (or whatever program a wrapper starts it
// through) with a pseudo-terminal console.
class ProgramRun {
public:
    ProgramRun(const std::string& program, PtyProgram::Options options) : program_(program.c_str(), options) {}

    PtyProgram& program() { return program_; }

    // The next bytes of the screen are exactly `expected`.
    ::testing::AssertionResult shows(const std::string& expected)
    {
        const std::string got = program_.screen(expected.size());
        if (got != expected) {
            return ::testing::AssertionFailure()
                   << "screen " << ::testing::PrintToString(got) << ", expected " << ::testing::PrintToString(expected);
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult showsHelp() { return shows(terminalHelp(0x60)); }
    void type(const std::string& keys) { program_.type(keys); }

    // ESC: status 0, full intensity again and the tidy end, the terminal as
    // it was.
    ::testing::AssertionResult leaves(bool screenHalf = true)
    {
        program_.type(kEscKey);
        const int status = program_.waitExit();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return ::testing::AssertionFailure() << "exit status " << status;
        }
        const std::string rest = program_.moreScreen();
        if (rest != (screenHalf ? NORMAL : "") + kTidyEnd) {
            return ::testing::AssertionFailure() << "screen at exit " << ::testing::PrintToString(rest);
        }
        if (!sameModes(program_.modes(), program_.modesBefore())) {
            return ::testing::AssertionFailure() << "terminal modes not restored";
        }
        return ::testing::AssertionSuccess();
    }

private:
    PtyProgram program_;
};

// F1, what `send` puts on the line, F2: the buffer holds it, the screen
// checked whole, the received text as `shown`. `fromStart`: the screen was
// at normal intensity before F1.
template <typename Send>
::testing::AssertionResult captureSent(ProgramRun& run, Send send, const std::string& shown, bool fromStart = true)
{
    run.type(kF1);
    auto result = run.shows((fromStart ? "" : NORMAL) + kOpened + FAINT);
    if (!result) {
        return result;
    }
    send();
    if (!(result = run.shows(shown))) {
        return result;
    }
    run.type(kF2);
    return run.shows(NORMAL + kClosed + FAINT);
}

// The same with `text` from the line, which the screen shows as it came.
inline ::testing::AssertionResult captureFromLine(ProgramRun& run, LinkedLine& line, const std::string& text,
                                                  bool fromStart = true)
{
    return captureSent(
        run, [&] { line.send(text); }, text, fromStart);
}

// F4 or F6, `name` and Return: the prompt at full intensity, the echo, the
// message, then faint again. `fromFull`: the screen was at full intensity
// before the key.
inline ::testing::AssertionResult nameCommand(ProgramRun& run, const std::string& key, const std::string& prompt,
                                              const std::string& name, const std::string& message,
                                              bool fromFull = false)
{
    run.type(key);
    auto shown = run.shows((fromFull ? "" : NORMAL) + prompt);
    if (!shown) {
        return shown;
    }
    run.type(name + "\r");
    return run.shows(name + "\r" + message + FAINT);
}

} // namespace tavlin::testing::robust
