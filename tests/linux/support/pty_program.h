// Runs a real tavlin60 or tavlin70 with a pseudo-terminal as the user's
// terminal: the test holds the master side, the program gets the slave as
// standard input, output and error (and as its controlling terminal). What
// the program writes is read whole, as the terminal receives it.
//
// Waits are generous and only bound how long a test hangs when something is
// wrong; nothing here measures speed.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/console/screen_translator.h"
#include "platform/linux/monotonic_clock.h"
#include "tests/support/scenario.h"

namespace tavlin::testing {

// What the host writes after the program's last bytes on every way out.
inline const std::string kTidyEnd = ScreenTranslator::kTidyEnd;

inline constexpr int kPatienceMillis = 10'000;
// How long a program left running at the end of a test has to end.
inline constexpr int kEndMillis = 2'000;

// Function keys as an xterm sends them; F13-F15 as Shift+F1-F3.
inline const std::string kF1 = "\x1BOP";
inline const std::string kF2 = "\x1BOQ";
inline const std::string kF3 = "\x1BOR";
inline const std::string kF4 = "\x1BOS";
inline const std::string kF5 = "\x1B[15~";
inline const std::string kF6 = "\x1B[17~";
inline const std::string kF7 = "\x1B[18~";
inline const std::string kF9 = "\x1B[20~";
inline const std::string kF12 = "\x1B[24~";
inline const std::string kF13 = "\x1B[1;2P";
inline const std::string kF14 = "\x1B[1;2Q";
inline const std::string kF15 = "\x1B[1;2R";

// The screen's intensity and reverse video sequences as the terminal gets them.
inline const std::string FAINT = "\x1B[2m";
inline const std::string NORMAL = "\x1B[22m";
inline const std::string REVERSE = "\x1B[7m";
inline const std::string REVERSE_OFF = "\x1B[27m";

inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The help screen after the screen's translation: reverse video as SGR 7/27.
inline std::string terminalHelp(uint16_t base)
{
    return replaced(replaced(helpScreen(base), "\x1BG4", REVERSE), "\x1BG0", REVERSE_OFF);
}

// The host's clock, in milliseconds.
inline uint64_t nowMillis()
{
    return monotonicNanos() / 1'000'000u;
}

// Reads from fd into `into` until it holds `size` bytes or the patience
// runs out.
inline void readUntilSize(int fd, std::string& into, size_t size, int patienceMillis = kPatienceMillis)
{
    const uint64_t until = nowMillis() + static_cast<uint64_t>(patienceMillis);
    while (into.size() < size) {
        const uint64_t now = nowMillis();
        if (now >= until) {
            return;
        }
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(until - now)) <= 0) {
            continue;
        }
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof(bytes));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        into.append(bytes, static_cast<size_t>(got));
    }
}

// Whatever arrives within a short while: to show that nothing more came.
inline std::string readQuietly(int fd, int forMillis)
{
    std::string got;
    const uint64_t until = nowMillis() + static_cast<uint64_t>(forMillis);
    for (uint64_t now = nowMillis(); now < until; now = nowMillis()) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(until - now)) <= 0) {
            continue;
        }
        char bytes[4096];
        const ssize_t got_ = read(fd, bytes, sizeof(bytes));
        if (got_ <= 0) {
            break;
        }
        got.append(bytes, static_cast<size_t>(got_));
    }
    return got;
}

inline bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::string(reinterpret_cast<const char*>(a.c_cc), NCCS) ==
               std::string(reinterpret_cast<const char*>(b.c_cc), NCCS) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal pair the test keeps; the slave's path can be a LINE.
class PtyPair {
public:
    PtyPair()
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        path_ = ttyname(slave_);
    }
    ~PtyPair()
    {
        closeSlave();
        if (master_ >= 0) {
            close(master_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& path() const { return path_; }
    // Hangs the terminal up, as closing a terminal window does.
    void closeMaster()
    {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }
    void closeSlave()
    {
        if (slave_ >= 0) {
            close(slave_);
            slave_ = -1;
        }
    }
    termios modes() const
    {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }
    void write(const std::string& bytes) const { (void)!::write(master_, bytes.data(), bytes.size()); }
    // As much of `bytes` as the terminal takes now, without waiting for
    // its reader: how much that was.
    size_t writeSome(const std::string& bytes) const
    {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t put = ::write(master_, bytes.data() + sent, bytes.size() - sent);
            if (put <= 0) {
                break;
            }
            sent += static_cast<size_t>(put);
        }
        fcntl(master_, F_SETFL, flags);
        return sent;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

class PtyProgram {
public:
    struct Options {
        std::vector<std::string> arguments;
        // Where standard input comes from instead of the terminal, when set.
        std::string stdinPath;
        // Standard input from a pipe the test writes (writeInput) and closes
        // (closeInput), instead of the terminal.
        bool stdinFromPipe = false;
        std::string stdoutPath;
        // Standard error into a pipe the test reads, not the terminal.
        bool stderrToPipe = false;
        // The working directory (drive A:), when set.
        std::string directory;
        // The terminal becomes the program's controlling terminal, so that
        // its hang-up also signals the program.
        bool controllingTerminal = true;
        // The program runs as the foreground job of a small shell of the
        // test's own in the terminal's session, so that a SIGTSTP can stop
        // it (in an orphaned process group the kernel drops it) and the
        // test hears of every stop and continue (jobEvent).
        bool jobControl = false;
        // The program starts with SIGTSTP ignored.
        bool stopIgnored = false;
        // NAME=VALUE set for the program. XDG_CONFIG_HOME is a directory that
        // does not exist unless set here, so that no test reads the profiles
        // of whoever runs it.
        std::vector<std::string> environment;
    };

    PtyProgram(const char* program, const Options& options) : console_()
    {
        int errPipe[2] = {-1, -1};
        if (options.stderrToPipe && pipe2(errPipe, O_CLOEXEC) != 0) {
            return;
        }
        int jobPipe[2] = {-1, -1};
        if (options.jobControl && pipe2(jobPipe, O_CLOEXEC) != 0) {
            return;
        }
        int inPipe[2] = {-1, -1};
        if (options.stdinFromPipe && pipe2(inPipe, O_CLOEXEC) != 0) {
            return;
        }
        before_ = console_.modes();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (options.controllingTerminal) {
                ioctl(console_.slave(), TIOCSCTTY, 0);
            }
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore); // SIGQUIT would dump one
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
                _exit(126);
            }
            // A place no configuration file is in and none can be made (a
            // program run as root would make /nonexistent/...): under a file.
            setenv("XDG_CONFIG_HOME", "/dev/null/tavlin-tests", 1);
            for (const std::string& setting : options.environment) {
                const size_t equals = setting.find('=');
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
            const int in = options.stdinFromPipe       ? inPipe[0]
                           : options.stdinPath.empty() ? console_.slave()
                                                       : open(options.stdinPath.c_str(), O_RDONLY);
            const int out = options.stdoutPath.empty() ? console_.slave() : open(options.stdoutPath.c_str(), O_WRONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(options.stderrToPipe ? errPipe[1] : console_.slave(), 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program));
            for (const std::string& argument : options.arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            if (options.stopIgnored) {
                signal(SIGTSTP, SIG_IGN);
            }
            if (options.jobControl) {
                runAsJob(program, argv.data(), jobPipe[1]);
            }
            execv(program, argv.data());
            _exit(127);
        }
        if (options.stderrToPipe) {
            close(errPipe[1]);
            errFd_ = errPipe[0];
        }
        if (options.stdinFromPipe) {
            close(inPipe[0]);
            inFd_ = inPipe[1];
        }
        if (options.jobControl) {
            close(jobPipe[1]);
            jobFd_ = jobPipe[0];
            std::string pid;
            readUntilSize(jobFd_, pid, sizeof(pid_t));
            if (pid.size() == sizeof(pid_t)) {
                memcpy(&job_, pid.data(), sizeof(pid_t));
            }
        }
    }

    ~PtyProgram()
    {
        if (pid_ > 0 && status_ < 0) {
            // A program still running is asked to end first, so that it
            // gives back what it took (a line's settings, its lock file),
            // and killed only when it does not within a short while.
            kill(programPid(), SIGTERM);
            kill(programPid(), SIGCONT);
            if (waitExit(kEndMillis) < 0) {
                if (job_ > 0) {
                    kill(job_, SIGKILL);
                }
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        closeInput();
        if (errFd_ >= 0) {
            close(errFd_);
        }
        if (jobFd_ >= 0) {
            close(jobFd_);
        }
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0 && console_.ok(); }
    // The process that waitExit() waits for: the test's shell under job
    // control, which ends as the program did.
    pid_t pid() const { return pid_; }
    // The program itself.
    pid_t programPid() const { return job_ > 0 ? job_ : pid_; }

    // Under job control, what the program did next: 'S' stopped, 'C'
    // continued, or 0 when nothing happened within the patience.
    char jobEvent(int patienceMillis = kPatienceMillis)
    {
        std::string event;
        readUntilSize(jobFd_, event, 1, patienceMillis);
        return event.empty() ? 0 : event[0];
    }

    // The user types.
    void type(const std::string& bytes) const { console_.write(bytes); }
    // Into standard input's pipe (stdinFromPipe), and its end.
    void writeInput(const std::string& bytes) const { (void)!::write(inFd_, bytes.data(), bytes.size()); }
    void closeInput()
    {
        if (inFd_ >= 0) {
            close(inFd_);
            inFd_ = -1;
        }
    }
    // The user pastes more than the terminal holds: what it took.
    size_t typeSome(const std::string& bytes) const { return console_.writeSome(bytes); }

    // The next `size` bytes the terminal receives (fewer if they do not
    // come).
    std::string screen(size_t size)
    {
        readUntilSize(console_.master(), pending_, size);
        const std::string got = pending_.substr(0, size);
        pending_.erase(0, got.size());
        return got;
    }
    // What else arrives within a short while.
    std::string moreScreen(int forMillis = 300)
    {
        std::string got = pending_ + readQuietly(console_.master(), forMillis);
        pending_.clear();
        return got;
    }

    // The exit status as waitpid gives it, or -1 when the program is still
    // running after the patience.
    int waitExit(int patienceMillis = kPatienceMillis)
    {
        const uint64_t until = nowMillis() + static_cast<uint64_t>(patienceMillis);
        while (status_ < 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = status;
                break;
            }
            if (nowMillis() >= until) {
                break;
            }
            usleep(5'000);
        }
        return status_;
    }

    std::string errors()
    {
        std::string text;
        if (errFd_ >= 0) {
            readUntilSize(errFd_, text, static_cast<size_t>(-1), kPatienceMillis);
        }
        return text;
    }

    // The console's modes now, and as they were before the program started.
    termios modes() const { return console_.modes(); }
    const termios& modesBefore() const { return before_; }
    PtyPair& console() { return console_; }

private:
    // In the forked session leader: starts the program as its own
    // foreground process group, then waits on it as a shell would, telling
    // the test of its stops and continues, and ends as it ended.
    [[noreturn]] static void runAsJob(const char* program, char* const* argv, int report)
    {
        const pid_t job = fork();
        if (job == 0) {
            close(report);
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN); // tcsetpgrp from the background
            tcsetpgrp(0, getpgrp());
            signal(SIGTTOU, SIG_DFL);
            execv(program, argv);
            _exit(127);
        }
        setpgid(job, job);
        (void)!write(report, &job, sizeof(job));
        for (;;) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED | WCONTINUED) != job) {
                _exit(125);
            }
            if (WIFSTOPPED(status) || WIFCONTINUED(status)) {
                const char event = WIFSTOPPED(status) ? 'S' : 'C';
                (void)!write(report, &event, 1);
                continue;
            }
            if (WIFSIGNALED(status)) {
                signal(WTERMSIG(status), SIG_DFL);
                kill(getpid(), WTERMSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
        }
    }

    PtyPair console_;
    termios before_{};
    pid_t pid_ = -1;
    pid_t job_ = -1;
    int status_ = -1;
    int errFd_ = -1;
    int jobFd_ = -1;
    int inFd_ = -1;
    std::string pending_;
};

} // namespace tavlin::testing
