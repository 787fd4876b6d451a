#include "platform/linux/console/raw_terminal.h"

#include <errno.h>
#include <string.h>

namespace tavlin {

namespace {

// Guards the signal handlers can reach: stdin's terminal and stdout's,
// where they differ. Each slot is set before its terminal turns raw and
// cleared after its modes are back.
constexpr int kGuardLimit = 2;
RawTerminal* volatile gGuards[kGuardLimit] = {nullptr, nullptr};

} // namespace

bool RawTerminal::enter(int fd, Input input, std::string& error)
{
    termios modes{};
    if (tcgetattr(fd, &modes) != 0) {
        error = strerror(errno);
        return false;
    }
    int slot = 0;
    while (slot < kGuardLimit && gGuards[slot] != nullptr) {
        ++slot;
    }
    if (slot == kGuardLimit) {
        error = "too many terminals";
        return false;
    }
    fd_ = fd;
    input_ = input;
    saved_ = modes;
    active_ = true;
    gGuards[slot] = this;

    modes.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    raw_ = modes;
    // TCSANOW: nothing may wait on output the terminal does not take.
    if (tcsetattr(fd, TCSANOW, &modes) != 0) {
        error = strerror(errno);
        restore();
        return false;
    }
    return true;
}

void RawTerminal::restore()
{
    if (!active_) {
        return;
    }
    const int savedErrno = errno;
    // A signal arriving now finds the guard still listed and restores the
    // same modes once more, which is harmless.
    apply(saved_, true);
    active_ = false;
    for (int slot = 0; slot < kGuardLimit; ++slot) {
        if (gGuards[slot] == this) {
            gGuards[slot] = nullptr;
        }
    }
    errno = savedErrno;
}

void RawTerminal::apply(const termios& modes, bool dropUnread)
{
    if (!active_) {
        return;
    }
    // Dropped before the modes change: once the saved ones echo, what is
    // still on its way in would show.
    if (dropUnread && input_ == Input::Keys) {
        tcflush(fd_, TCIFLUSH);
    }
    // Best effort: a terminal that refuses now has hung up, which the next
    // read or write tells.
    while (tcsetattr(fd_, TCSANOW, &modes) != 0 && errno == EINTR) {}
}

void RawTerminal::restoreAllFromSignal()
{
    for (int slot = 0; slot < kGuardLimit; ++slot) {
        RawTerminal* guard = gGuards[slot];
        if (guard != nullptr && guard->active_) {
            if (guard->input_ == Input::Keys) {
                tcflush(guard->fd_, TCIFLUSH);
            }
            tcsetattr(guard->fd_, TCSANOW, &guard->saved_);
        }
    }
}

} // namespace tavlin
