// A fixture for end-to-end tests of the real tavlin60 with a pseudo-terminal
// as its LINE: starts it with the line's path after the given arguments,
// reads back what the device holds and what reaches the far side, and ends
// the run with ESC, expecting status 0.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/tty_ioctl.h"
#include "tests/linux/support/pty_program.h"

namespace tavlin::testing {

class Tavlin60OnAPtyLine : public ::testing::Test {
protected:
    void startOnTheLine(const std::vector<std::string>& arguments = {})
    {
        ASSERT_TRUE(line.ok());
        PtyProgram::Options options;
        options.arguments = arguments;
        options.arguments.push_back(line.path());
        program = std::make_unique<PtyProgram>(TAVLIN60_PATH, options);
    }
    void TearDown() override
    {
        if (program) {
            program->type("\x1B");
            EXPECT_EQ(program->waitExit(), 0);
        }
    }

    // The settings the device holds, as another program on it would read them.
    DeviceTermios device()
    {
        DeviceTermios settings{};
        EXPECT_EQ(tty_ioctl::readTermios(line.slave(), settings), 0);
        return settings;
    }
    std::string lineReceives(size_t size)
    {
        std::string got;
        readUntilSize(line.master(), got, size);
        return got;
    }

    PtyPair line;
    std::unique_ptr<PtyProgram> program;
};

} // namespace tavlin::testing
