// The terminal's size as the recording takes it: a pseudo-terminal sized
// as the user's terminal would be, one not yet sized (no columns or no rows)
// and a descriptor that is no terminal, which leave the size as it was.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux/console/terminal_size.h"
#include "tests/linux/support/tty_pty_pair.h"

namespace tavlin {
namespace {

TEST(TerminalSize, AKnownSizeOrNoneWithTheOldOneKept)
{
    testing_pty::PtyPair pty;
    ASSERT_GE(pty.observer(), 0);

    struct Case {
        unsigned short columns;
        unsigned short rows;
        bool known;
    };
    const Case cases[] = {
        {80, 24, true}, {132, 50, true}, {1, 1, true},  {65535, 65535, true},
        {0, 24, false}, {80, 0, false},  {0, 0, false},
    };
    for (const Case& c : cases) {
        const winsize set{c.rows, c.columns, 0, 0};
        ASSERT_EQ(ioctl(pty.master(), TIOCSWINSZ, &set), 0);
        TerminalSize size{7, 9};
        EXPECT_EQ(readTerminalSize(pty.observer(), size), c.known) << c.columns << "x" << c.rows;
        EXPECT_EQ(size.columns, c.known ? c.columns : 7u) << c.columns << "x" << c.rows;
        EXPECT_EQ(size.rows, c.known ? c.rows : 9u) << c.columns << "x" << c.rows;
    }

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    TerminalSize size{7, 9};
    EXPECT_FALSE(readTerminalSize(pipeFds[0], size));
    EXPECT_EQ(size.columns, 7u);
    EXPECT_EQ(size.rows, 9u);

    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
} // namespace tavlin
