// tavlin60 inside tmux: what a real terminal emulator makes of the screen's
// translated sequences. tmux's own rendering of the pane is read back with
// its attributes and checked cell by cell: received text is faint, the help
// screen's title reversed.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linux/support/pty_program.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin::testing {
namespace {

struct Cell {
    char character;
    bool faint;
    bool reverse;
};

// The attributes of the characters that follow.
struct Attributes {
    bool faint = false;
    bool reverse = false;
};

// One line of `capture-pane -e -p` as cells: SGR sequences set the
// attributes of the characters after them; colours are ignored. tmux writes
// only what changes from the cell before, also across lines, so a line is
// read with the attributes the one above it left.
std::vector<Cell> cellsOf(const std::string& line, Attributes& attributes)
{
    std::vector<Cell> cells;
    bool& faint = attributes.faint;
    bool& reverse = attributes.reverse;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1B') {
            cells.push_back(Cell{line[i], faint, reverse});
            continue;
        }
        if (i + 1 >= line.size() || line[i + 1] != '[') {
            ++i;
            continue;
        }
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) {
            ++end;
        }
        if (end < line.size() && line[end] == 'm') {
            std::vector<int> parameters;
            int value = 0;
            for (size_t p = i + 2; p < end; ++p) {
                if (line[p] == ';') {
                    parameters.push_back(value);
                    value = 0;
                } else {
                    value = value * 10 + (line[p] - '0');
                }
            }
            parameters.push_back(value);
            for (size_t p = 0; p < parameters.size(); ++p) {
                switch (parameters[p]) {
                case 0:
                    faint = reverse = false;
                    break;
                case 2:
                    faint = true;
                    break;
                case 22:
                    faint = false;
                    break;
                case 7:
                    reverse = true;
                    break;
                case 27:
                    reverse = false;
                    break;
                case 38:
                case 48:
                    p += parameters.size() > p + 1 && parameters[p + 1] == 5 ? 2 : 4;
                    break;
                default:
                    break;
                }
            }
        }
        i = end;
    }
    return cells;
}

// A line read on its own: the one above it left normal attributes.
std::vector<Cell> cellsOf(const std::string& line)
{
    Attributes fresh;
    return cellsOf(line, fresh);
}

class Tmux {
public:
    Tmux() : socket_(directory_.path().empty() ? "" : directory_ / "socket") {}
    // The server ends before its directory goes.
    ~Tmux() { run("kill-server"); }

    static bool installed() { return system("command -v tmux >/dev/null 2>&1") == 0; }

    // A tmux command; its standard output.
    std::string run(const std::string& arguments) const
    {
        const std::string command = "env -u TMUX tmux -S '" + socket_ + "' -f /dev/null " + arguments + " 2>/dev/null";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return output;
        }
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, got);
        }
        pclose(pipe);
        return output;
    }

    std::vector<std::string> screen() const
    {
        std::vector<std::string> lines;
        const std::string text = run("capture-pane -e -p");
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Waits until some line of the screen holds `text` (or is `text`, when
    // whole); its index, or -1.
    int waitForLine(const std::string& text, bool whole = false) const
    {
        const uint64_t until = nowMillis() + kPatienceMillis;
        while (nowMillis() < until) {
            const std::vector<std::string> lines = screen();
            for (size_t i = 0; i < lines.size(); ++i) {
                std::string plain;
                for (const Cell& cell : cellsOf(lines[i])) {
                    plain.push_back(cell.character);
                }
                if (whole ? plain == text : plain.find(text) != std::string::npos) {
                    return static_cast<int>(i);
                }
            }
            usleep(20'000);
        }
        return -1;
    }

private:
    robust::ScratchDir directory_;
    std::string socket_;
};

std::string plainOf(const std::vector<Cell>& cells)
{
    std::string plain;
    for (const Cell& cell : cells) {
        plain.push_back(cell.character);
    }
    return plain;
}

// A tmux server of the test's own, and a pseudo-terminal the program can
// take as its LINE.
class TmuxScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Tmux::installed()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    // `command` in a pane of 100 by 30, once the help shows whole.
    void start(const std::string& command)
    {
        tmux.run("new-session -d -x 100 -y 30 \"" + command + "\"");
        ASSERT_GE(tmux.waitForLine("ESC  -  Exit"), 0);
    }
    // tavlin60 on the line; after it the pane's shell writes a word in
    // whatever rendition and modes the pane was left in, and waits.
    void startThenEnded()
    {
        ASSERT_TRUE(line.ok());
        start(std::string(TAVLIN60_PATH) + " " + line.path() + "; printf ended; sleep 30");
    }

    Tmux tmux;
    PtyPair line;
};

TEST_F(TmuxScreen, ReceivedTextIsFaintAndTheHelpTitleReversed)
{
    ASSERT_NO_FATAL_FAILURE(start(std::string("exec ") + TAVLIN60_PATH));
    const int title = tmux.waitForLine(" T a v l i n ");
    ASSERT_GE(title, 0);

    tmux.run("send-keys -l 'ab'");
    const int received = tmux.waitForLine("ab", true);
    ASSERT_GE(received, 0);

    const std::vector<std::string> lines = tmux.screen();
    const std::vector<Cell> titleCells = cellsOf(lines[static_cast<size_t>(title)]);
    ASSERT_EQ(plainOf(titleCells),
              std::string(25, '-') + " T a v l i n " + "----- V 1.0 ----- 60H -------------------");
    for (size_t i = 0; i < titleCells.size(); ++i) {
        const bool inName = i >= 25 && i < 25 + 13;
        EXPECT_EQ(titleCells[i].reverse, inName) << "column " << i;
        EXPECT_FALSE(titleCells[i].faint) << "column " << i;
    }

    const std::vector<Cell> receivedCells = cellsOf(lines[static_cast<size_t>(received)]);
    ASSERT_EQ(plainOf(receivedCells), "ab");
    for (const Cell& cell : receivedCells) {
        EXPECT_TRUE(cell.faint) << cell.character;
        EXPECT_FALSE(cell.reverse) << cell.character;
    }
}

TEST_F(TmuxScreen, ReceivedTextStaysFaintAfterARemotesResets)
{
    ASSERT_TRUE(line.ok());
    ASSERT_NO_FATAL_FAILURE(start(std::string("exec ") + TAVLIN60_PATH + " " + line.path()));
    const struct {
        const char* reset;
        const char* word; // received after it, on a line of its own
    } cases[] = {{"\x1B[0;34m", "rendition"}, {"\x1B[!p", "soft"}, {"\033c", "full"}, {"\x1B[m\033c\x1B[!p", "all"}};
    for (const auto& c : cases) {
        line.write(std::string("\r\n") + c.reset + c.word);
        const int at = tmux.waitForLine(c.word, true);
        ASSERT_GE(at, 0) << c.word;
        // The lines above, received text too, carry into this one.
        const std::vector<std::string> lines = tmux.screen();
        Attributes carried;
        for (int i = 0; i < at; ++i) {
            cellsOf(lines[static_cast<size_t>(i)], carried);
        }
        const std::vector<Cell> cells = cellsOf(lines[static_cast<size_t>(at)], carried);
        ASSERT_EQ(plainOf(cells), c.word);
        for (const Cell& cell : cells) {
            EXPECT_TRUE(cell.faint) << c.word << ": " << cell.character;
        }
    }
}

TEST_F(TmuxScreen, AfterTheRunTheRemotesModesAndRenditionsAreOff)
{
    ASSERT_NO_FATAL_FAILURE(startThenEnded());
    const std::string modes = "#{keypad_flag} #{keypad_cursor_flag} #{mouse_any_flag} #{alternate_on} #{cursor_flag}";

    // A remote's application keypad and cursor keys, reverse video and a
    // hidden cursor, and text in reverse video.
    line.write("\x1B[?1h\x1B=\x1B[7;34mremote\x1B[?25l");
    ASSERT_GE(tmux.waitForLine("remote"), 0);
    EXPECT_EQ(tmux.run("display -p '" + modes + "'"), "1 1 0 0 0\n");

    tmux.run("send-keys Escape");
    const int after = tmux.waitForLine("ended");
    ASSERT_GE(after, 0);
    EXPECT_EQ(tmux.run("display -p '" + modes + "'"), "0 0 0 0 1\n");
    const std::vector<Cell> cells = cellsOf(tmux.screen()[static_cast<size_t>(after)]);
    const std::string plain = plainOf(cells);
    const size_t at = plain.find("ended");
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at; i < at + 5; ++i) {
        EXPECT_FALSE(cells[i].reverse) << "column " << i;
        EXPECT_FALSE(cells[i].faint) << "column " << i;
    }
}

TEST_F(TmuxScreen, AfterTheRunTheShellWritesBelowARemotesOpenStringInTheUsualModes)
{
    ASSERT_NO_FATAL_FAILURE(startThenEnded());
    const std::string modes =
        "#{insert_flag} #{origin_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}";

    // Insert mode, origin mode, no autowrap, rows 5 to 10 to scroll, text
    // on the third of them; then a device control string left open.
    line.write("\x1B[4h\x1B[?6h\x1B[?7l\x1B[5;10r\x1B[3;1Hremote\x1BP1$r");
    const int remote = tmux.waitForLine("remote");
    ASSERT_EQ(remote, 6);
    EXPECT_EQ(tmux.run("display -p '" + modes + "'"), "1 1 0 4 9\n");

    tmux.run("send-keys Escape");
    // The shell's word shows, on the bottom line, with all that was shown
    // above it.
    EXPECT_EQ(tmux.waitForLine("ended", true), 29);
    EXPECT_EQ(tmux.waitForLine("remote"), remote - 1);
    EXPECT_EQ(tmux.run("display -p '" + modes + "'"), "0 0 1 0 29\n");
}

} // namespace
} // namespace tavlin::testing
