// The user's terminal's size as the kernel keeps it for the terminal
// (TIOCGWINSZ): what the recording's header and its resize events say.
#pragma once

#include <sys/ioctl.h>

namespace tavlin {

struct TerminalSize {
    unsigned columns;
    unsigned rows;
};

// False, with `size` untouched, where `fd` is no terminal or its size is
// not known (no columns or no rows, as a pseudo-terminal nobody sized has).
// Async-signal-safe.
inline bool readTerminalSize(int fd, TerminalSize& size)
{
    winsize kept{};
    if (ioctl(fd, TIOCGWINSZ, &kept) != 0 || kept.ws_col == 0 || kept.ws_row == 0) {
        return false;
    }
    size = TerminalSize{kept.ws_col, kept.ws_row};
    return true;
}

} // namespace tavlin
