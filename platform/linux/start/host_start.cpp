#include "platform/linux/start/host_start.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/linux/console/terminal_size.h"
#include "platform/linux/files/drive_a.h"
#include "platform/linux/line/loopback_line.h"
#include "platform/linux/line/network_address.h"
#ifdef TAVLIN_HAVE_NETWORK_LINES
#include "platform/linux/line/network_line.h"
#endif
#include "platform/linux/line/tty_ioctl.h"
#include "platform/linux/line/tty_line.h"
#include "platform/linux/start/profiles.h"
#include "platform/linux/start/start_options.h"

namespace tavlin {

namespace {

// What the run takes from the host lives until the process ends; the
// machine's ways out end it without unwinding.
struct HostRun {
    SignalWatch signals;
    RawTerminal input;
    RawTerminal output;
    DriveA driveA; // the working directory, opened now
    std::unique_ptr<HostMachine> machine;
};

const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

[[noreturn]] void fail(const char* name, const std::string& what, const std::string& reason)
{
    fprintf(stderr, "%s: %s: %s\n", name, what.c_str(), reason.c_str());
    exit(kUsageStatus);
}

// What the start has taken so far, given back in one place when a later
// step fails: the terminal's modes, then the line (its lock with it).
struct StartTaken {
    const char* name;
    HostLine* line;
    RawTerminal* input = nullptr;

    [[noreturn]] void fail(const std::string& what, const std::string& reason)
    {
        if (input != nullptr) {
            input->restore();
        }
        line->close();
        tavlin::fail(name, what, reason);
    }
};

[[noreturn]] void usageError(const char* name, const std::string& problem)
{
    fprintf(stderr, "%s: %s\nUsage: %s [OPTIONS] [LINE]; %s --help tells more.\n", name, problem.c_str(), name, name);
    exit(kUsageStatus);
}

void printHelp(const char* name, uint16_t controllerBase)
{
    printf("Usage: %s [OPTIONS] [LINE]\n"
           "A character terminal for one serial line, its controller at %XH.\n"
           "\n"
           "  LINE       the line's terminal device: a serial port such as /dev/ttyUSB0,\n"
           "             or the slave side of a pseudo-terminal; or a serial port on\n"
           "             a server: rfc2217://HOST:PORT (telnet with RFC 2217 port\n"
           "             control, as ser2net speaks it) or tcp://HOST:PORT (bytes\n"
           "             only); HOST a name, an IPv4 address or [IPv6]; without LINE\n"
           "             the line is a loopback plug that sends every character back\n"
           "  -h, --help show this text and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "The line's own format: with either of these, the program's start-up format\n"
           "is not passed on; a field (rate, data bits, parity, stop bits) changes on\n"
           "the line only once an answer changes it:\n"
           "%s"
           "\n"
           "Start-up answers, typed into the program's own prompts after the help\n"
           "screen, in this order; without them every run starts at 300 bit/s, 7 data\n"
           "bits, even parity, 1 stop bit, RTS on, echo and print mode off, automatic\n"
           "line feed on:\n"
           "%s"
           "\n"
           "Other options:\n"
           "%s"
           "\n"
           "Profiles: a [NAME] section of $XDG_CONFIG_HOME/tavlin/config (else\n"
           "~/.config/tavlin/config) holds options as KEY = VALUE, each KEY a long\n"
           "option or `line`; [default] applies to every run, a profile over it, the\n"
           "command line over both. A LINE without '/' that names a profile takes it.\n"
           "\n"
           "Typed keys go to the line, received text is shown faint. F1 to F20 run\n"
           "the commands of the help screen (F20 shows it); F13, F14, F15 and F20 are\n"
           "Shift+F1, Shift+F2, Shift+F3 and Shift+F8. ESC alone leaves; Alt+key gives\n"
           "nothing. Files are NAME.TXT in the current directory. See tavlin(1).\n",
           name, controllerBase, startOptionsHelp(OptionGroup::LineFormat).c_str(),
           startOptionsHelp(OptionGroup::Answers).c_str(), startOptionsHelp(OptionGroup::Others).c_str());
}

// Exit 0 once everything printed is written; 1, with nothing more said,
// where standard output did not take it (a full disk, /dev/full).
[[noreturn]] void endPrinting()
{
    const bool written = fflush(stdout) == 0 && ferror(stdout) == 0;
    _exit(fclose(stdout) == 0 && written ? 0 : HostMachine::kHostFailureStatus);
}

bool sameDevice(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev &&
           S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode);
}

// The terminal each descriptor leads to, as the kernel names it: also
// through /dev/tty, /proc/self/fd or a second node of the same device.
bool sameTerminal(int a, int b)
{
    uint32_t first = 0;
    uint32_t second = 0;
    if (tty_ioctl::readTerminalNumber(a, first) == 0 && tty_ioctl::readTerminalNumber(b, second) == 0) {
        return first == second;
    }
    return sameDevice(a, b);
}

// A LINE that is the user's own terminal, in any spelling: the terminal at
// standard input or output, or the controlling one (/dev/tty). Asked before
// anything is set on the device, so that it is left as it was.
const char* refuseUsersTerminal(int fd)
{
    pid_t session = 0;
    const bool controlling = ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0);
    if (controlling || sameTerminal(fd, HostMachine::kInputFd) || sameTerminal(fd, HostMachine::kOutputFd)) {
        return "is the terminal tavlin runs in";
    }
    return nullptr;
}

// The same terminal or pipe: a device by its number, a pipe by its node.
// (A regular file opened again would not append where the shell's
// description does.)
bool sameScreen(int a, int b)
{
    struct stat first {};
    struct stat second {};
    if (fstat(a, &first) != 0 || fstat(b, &second) != 0 || !S_ISFIFO(first.st_mode) || !S_ISFIFO(second.st_mode)) {
        return sameDevice(a, b);
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// `path` opened for writing, non-blocking, if it is the terminal or the
// pipe at fd; else -1.
int reopened(const char* path, int fd)
{
    const int own = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && sameScreen(own, fd)) {
        return own;
    }
    if (own >= 0) {
        close(own);
    }
    return -1;
}

// The terminal (or pipe) at fd opened once more, non-blocking: the flag
// then belongs to this description alone, not to the one the shell shares.
// Where it cannot be opened again (a file), fd itself, blocking.
int screenDescriptor(int fd)
{
    char procPath[32];
    snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", fd);
    const int own = reopened(procPath, fd);
    if (own >= 0) {
        return own;
    }
    // By its name only where /proc fails: ttyname() keeps a page of heap
    // for the name from then on.
    const char* const name = ttyname(fd);
    const int named = name != nullptr ? reopened(name, fd) : -1;
    return named >= 0 ? named : fd;
}

// The --log file (or the --record file), appended to and never replaced,
// created as any file the user makes, and written without blocking
// (gathered_file.h says why): its descriptor, or -1 with `error` set. A
// FIFO without a reader is refused rather than waited for; so is a file
// that would write back to the line or to the terminal tavlin runs in.
int openLog(const char* path, const HostLine& line, std::string& error)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        struct stat what {};
        error = errno == ENXIO && stat(path, &what) == 0 && S_ISFIFO(what.st_mode) ? "a FIFO that nothing reads"
                                                                                   : strerror(errno);
        return -1;
    }
    const char* refused = nullptr;
    if (isatty(fd)) {
        refused = refuseUsersTerminal(fd);
        if (refused == nullptr && line.pollFd() >= 0 && isatty(line.pollFd()) && sameTerminal(fd, line.pollFd())) {
            refused = "is the line itself";
        }
    }
    if (refused != nullptr) {
        error = refused;
        close(fd);
        return -1;
    }
    return fd;
}

bool isRegularFile(int fd)
{
    struct stat file {};
    return fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
}

bool sameFile(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The --record file as the log is opened, but only a new or empty one: a
// recording appended to another would not play. -1 with `error` set.
int openRecording(const char* path, const HostLine& line, int logFd, std::string& error)
{
    const int fd = openLog(path, line, error);
    if (fd < 0) {
        return -1;
    }
    struct stat file {};
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size != 0) {
        error = "holds something already: a recording goes into a new or empty file";
    } else if (logFd >= 0 && sameFile(fd, logFd)) {
        error = "is the log file too";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// What the recording's header says of the terminal and the time now.
ScreenRecording::Header recordingHeader()
{
    // A terminal of no known size is taken for the usual 80 by 24.
    TerminalSize size{80, 24};
    readTerminalSize(HostMachine::kOutputFd, size);
    return ScreenRecording::Header{size.columns, size.rows, static_cast<int64_t>(time(nullptr)), getenv("TERM"),
                                   getenv("SHELL")};
}

std::unique_ptr<HostLine> openNetworkLine(const char* name, const char* line, const LineStart& start)
{
    NetworkAddress address{};
    std::string error;
    if (!parseNetworkAddress(line, address, error)) {
        fail(name, line, error);
    }
    // Nobody sets the port behind a plain byte stream.
    if (address.protocol != NetworkProtocol::Rfc2217 && start.format == LineStart::Format::Given) {
        fail(name, line, "a byte stream has no port to give --line-settings to");
    }
#ifdef TAVLIN_HAVE_NETWORK_LINES
    std::unique_ptr<NetworkLine> network = NetworkLine::open(address, error, start);
    if (!network) {
        fail(name, line, error);
    }
    return network;
#else
    fail(name, line, "network lines are not in this build (it was built without libtelnet)");
#endif
}

#ifdef TAVLIN_HAVE_PROFILES
// The configuration file and the settings the run takes from it, kept for
// the run: the options' paths point into them.
Profiles gProfiles;
std::vector<ProfileSetting> gProfileSettings;
#endif

// The command line over the profiles: [default]'s settings and those of
// the profile it names (--profile NAME, or a LINE without '/' that is a
// profile's name). A file that cannot be read or holds a mistake, and a
// profile that is not there, stop the start.
StartOptions withProfiles(const char* name, int argc, char** argv, const StartOptions& given)
{
    const std::string path = profilesPath();
#ifdef TAVLIN_HAVE_PROFILES
    Profiles& profiles = gProfiles;
    std::vector<ProfileSetting>& settings = gProfileSettings;
    std::string error;
    if (!path.empty() && !readProfiles(path, profiles, error)) {
        fprintf(stderr, "%s: %s\n", name, error.c_str());
        exit(kUsageStatus);
    }
    const char* profile = given.profileName;
    const bool lineNamesProfile = profile == nullptr && given.linePath != nullptr &&
                                  strchr(given.linePath, '/') == nullptr && profiles.has(given.linePath);
    if (lineNamesProfile) {
        profile = given.linePath;
    }
    if (profile != nullptr && !profiles.has(profile)) {
        if (path.empty()) {
            fail(name, "--profile", "no configuration file: neither XDG_CONFIG_HOME nor HOME says where");
        }
        fail(name, path,
             "no profile '" + std::string(profile) + "'" + (profiles.found ? "" : " (there is no such file)"));
    }
    settings = profiles.settingsFor(profile);
    const StartOptions options = parseStartOptions(argc, argv, settings, lineNamesProfile);
    if (options.action == StartOptions::Action::UsageError) {
        usageError(name, options.problem);
    }
    return options;
#else
    constexpr const char* kNotBuilt = "profiles are not in this build (it was built without libinih)";
    if (given.profileName != nullptr) {
        fail(name, path.empty() ? std::string("--profile") : path, kNotBuilt);
    }
    if (!path.empty() && access(path.c_str(), F_OK) == 0) {
        fprintf(stderr, "%s: %s: not read: %s\n", name, path.c_str(), kNotBuilt);
    }
    (void)argc;
    (void)argv;
    return given;
#endif
}

} // namespace

HostMachine& startHost(int argc, char** argv, uint16_t controllerBase, const char* version)
{
    const char* name = baseName(argc > 0 && argv[0] != nullptr ? argv[0] : "tavlin");

    const StartOptions given = parseStartOptions(argc, argv);
    switch (given.action) {
    case StartOptions::Action::Help:
        printHelp(name, controllerBase);
        endPrinting();
    case StartOptions::Action::Version:
        printf("%s %s\n", name, version);
        endPrinting();
    case StartOptions::Action::UsageError:
        usageError(name, given.problem);
    case StartOptions::Action::Run:
        break;
    }
    const StartOptions options = withProfiles(name, argc, argv, given);
    const char* linePath = options.linePath;
    // Keys from a pipe or a file are a script; a screen that is no terminal
    // gets the screen's bytes all the same. Neither has modes to set.
    const bool script = !isatty(HostMachine::kInputFd);
    const bool screenIsTerminal = isatty(HostMachine::kOutputFd);

    std::unique_ptr<HostLine> line;
    if (linePath == nullptr) {
        // The loopback plug is the controller's own wire: it has no format
        // of its own to keep or to be given.
        if (options.lineStart.format == LineStart::Format::Given) {
            fail(name, "--line-settings", "the loopback plug has no port to give them to (give LINE)");
        }
        line = std::make_unique<LoopbackLine>();
    } else if (isNetworkLine(linePath)) {
        line = openNetworkLine(name, linePath, options.lineStart);
    } else {
        std::string error;
        std::unique_ptr<TtyLine> device = TtyLine::open(linePath, error, refuseUsersTerminal, options.lineStart);
        if (!device) {
            fail(name, linePath, error);
        }
        line = std::move(device);
    }

    // From here on a failure gives back what the start has taken.
    StartTaken taken{name, line.get()};
    SessionFileSetup files;
    files.options = options.files;
    files.programName = name;
    files.version = version;
    files.lineName = linePath;
    if (options.logPath != nullptr) {
        std::string error;
        files.logFd = openLog(options.logPath, *line, error);
        if (files.logFd < 0) {
            taken.fail(options.logPath, error);
        }
        files.logPath = options.logPath;
        files.logIsRegular = isRegularFile(files.logFd);
        if (options.files.rotateSize != 0 && !files.logIsRegular) {
            taken.fail(options.logPath, "not a regular file, which --log-rotate needs");
        }
    }
    if (options.files.recordPath != nullptr) {
        std::string error;
        files.recordFd = openRecording(options.files.recordPath, *line, files.logFd, error);
        if (files.recordFd < 0) {
            taken.fail(options.files.recordPath, error);
        }
        files.header = recordingHeader();
    }

    // Never freed: the run ends in _exit from the machine.
    HostRun* run = new HostRun();
    std::string error;
    if (!run->signals.install(error) || (files.recordFd >= 0 && !run->signals.watchResizes(error))) {
        taken.fail("signals", error);
    }
    if (!script) {
        if (!run->input.enter(HostMachine::kInputFd, RawTerminal::Input::Keys, error)) {
            taken.fail("standard input", error);
        }
        taken.input = &run->input;
    }
    // A script's screen, a terminal or not, is left as it is: its keys stay
    // the shell's (Ctrl-C ends the run as SIGINT does), and a run in the
    // background is not stopped for setting its modes.
    if (!script && screenIsTerminal && !sameDevice(HostMachine::kInputFd, HostMachine::kOutputFd) &&
        !run->output.enter(HostMachine::kOutputFd, RawTerminal::Input::Others, error)) {
        taken.fail("standard output", error);
    }
    run->machine = std::make_unique<HostMachine>(
        controllerBase, HostResources{name, std::move(line), linePath, run->driveA, run->signals,
                                      screenDescriptor(HostMachine::kOutputFd), run->input, run->output, script,
                                      options.quietEndNanos, options.answers, files});
    return *run->machine;
}

} // namespace tavlin
