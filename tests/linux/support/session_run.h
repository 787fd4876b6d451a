// A run of the real tavlin60 on a pseudo-terminal LINE with the arguments
// given before the line's path (the session's files, start-up answers),
// and the far side flooding it while the screen is read.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {

// A flood for the line: every byte value, over and over in an order
// shuffled by `seed`, `size` bytes.
inline std::string everyByte(size_t size, unsigned seed)
{
    std::string block;
    for (int value = 0; value < 256; ++value) {
        block.push_back(static_cast<char>(value));
    }
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        std::shuffle(block.begin(), block.end(), random);
        text += block;
    }
    text.resize(size);
    return text;
}

class SessionRun {
public:
    explicit SessionRun(std::vector<std::string> arguments, const std::string& directory = "")
    {
        PtyProgram::Options options;
        options.arguments = std::move(arguments);
        options.arguments.push_back(line.path());
        options.directory = directory;
        program = std::make_unique<PtyProgram>(TAVLIN60_PATH, options);
    }

    // Sends `text` from the line's far side while the screen is read, until
    // all of it is sent and the screen has been quiet for a while;
    // `between` is called after each piece sent.
    template <typename Between>
    void receive(const std::string& text, Between between)
    {
        const int far = line.master();
        const int screen = program->console().master();
        fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
        size_t sent = 0;
        uint64_t quietSince = nowMillis();
        const uint64_t giveUp = nowMillis() + 60'000;
        while (nowMillis() < giveUp) {
            pollfd fds[2] = {{screen, POLLIN, 0}, {far, static_cast<short>(sent < text.size() ? POLLOUT : 0), 0}};
            poll(fds, 2, 50);
            char chunk[65536];
            const ssize_t got = (fds[0].revents & POLLIN) != 0 ? read(screen, chunk, sizeof chunk) : 0;
            if (got > 0) {
                shown.append(chunk, static_cast<size_t>(got));
                quietSince = nowMillis();
            }
            if ((fds[1].revents & POLLOUT) != 0) {
                const ssize_t put = write(far, text.data() + sent, std::min<size_t>(text.size() - sent, 4096));
                if (put > 0) {
                    sent += static_cast<size_t>(put);
                    between(sent);
                }
            }
            if (sent == text.size() && nowMillis() - quietSince > 300) {
                break;
            }
        }
        ASSERT_EQ(sent, text.size());
    }
    void receive(const std::string& text)
    {
        receive(text, [](size_t) {});
    }

    PtyPair line;
    std::unique_ptr<PtyProgram> program;
    // What the screen showed while receive() ran.
    std::string shown;
};

} // namespace tavlin::testing
