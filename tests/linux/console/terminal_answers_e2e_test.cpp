// The real tavlin60 on a pseudo-terminal LINE, with answers coming from the
// user's terminal as a remote can ask for them: none of them reaches the
// line, and the keys typed after them do.
#include <gtest/gtest.h>

#include <string>

#include "tests/linux/support/tavlin60_on_a_pty_line.h"

namespace tavlin::testing {
namespace {

class TerminalAnswers : public Tavlin60OnAPtyLine {};

TEST_F(TerminalAnswers, GiveNoKeyAndTheRunGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheLine());
    const std::string help = terminalHelp(0x60);
    ASSERT_EQ(program->screen(help.size()), help);

    // Each as a terminal sends it, in one write: tmux's version (asked by
    // ESC [>q), the background colour (OSC 11) ending in BEL, the window's
    // title ending in ST, and a mouse click at column 129, row 165.
    program->type("\x1BP>|tmux 3.3a\x1B\\");
    program->type("\x1B]11;rgb:0000/0000/0000\x07");
    program->type("\x1B]lvi notes.txt\x1B\\");
    program->type("\x1B[M \xA1\xC5");
    program->type("x");

    std::string sent = lineReceives(1);
    sent += readQuietly(line.master(), 300);
    EXPECT_EQ(sent, "x");
    EXPECT_EQ(program->moreScreen(), "");
    EXPECT_EQ(program->waitExit(0), -1); // still running
    program->type("\x1B");
    EXPECT_EQ(program->waitExit(), 0);
}

} // namespace
} // namespace tavlin::testing
