// A pseudo-terminal for the tty line's tests: the test holds the master
// side (the far end of the cable) and an observer descriptor on the slave,
// opened before the line locks it, to read the slave's settings back.
// Also a stand-in for the host machine's loop: poll, then handle, and a
// fixture with a tty line open on such a pair.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/line/tty_line.h"
#include "platform/linux/monotonic_clock.h"

namespace tavlin::testing_pty {

// The line's own clock.
inline uint64_t nowNanos()
{
    return monotonicNanos();
}

class PtyPair {
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slavePath_ = ptsname(master_);
        observer_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(observer_, 0);
    }
    ~PtyPair() { closeAll(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    int observer() const { return observer_; }
    const std::string& slavePath() const { return slavePath_; }

    // The far end goes away: the master closes.
    void closeAll()
    {
        if (observer_ >= 0) {
            ::close(observer_);
            observer_ = -1;
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // Writes all of `bytes` to the master, waiting while it is full.
    void writeMaster(const std::string& bytes)
    {
        size_t at = 0;
        const uint64_t deadline = nowNanos() + 10'000'000'000ull;
        while (at < bytes.size() && nowNanos() < deadline) {
            const ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
            } else {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        ASSERT_EQ(at, bytes.size());
    }

    // What the master can read now.
    std::string readMaster()
    {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                return out;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }

    // Waits for `count` bytes from the master (the slave's output reaches it
    // a moment after the write).
    std::string readMaster(size_t count)
    {
        std::string out;
        const uint64_t deadline = nowNanos() + 10'000'000'000ull;
        while (out.size() < count && nowNanos() < deadline) {
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 100);
            out += readMaster();
        }
        return out;
    }

private:
    int master_ = -1;
    int observer_ = -1;
    std::string slavePath_;
};

// A tty line opened on a fresh pseudo-terminal, as a run opens its LINE.
class TtyLineOnAPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        line = TtyLine::open(pty.slavePath().c_str(), error);
        ASSERT_NE(line, nullptr) << error;
    }

    PtyPair pty;
    std::unique_ptr<TtyLine> line;
};

// One turn of the host machine's loop: sleep in poll() until the line has
// something or its next event is due (rounded up, so a retry is never
// polled for early), then hand the result over.
inline void pump(HostLine& line, int timeoutMillis, bool receiving = true)
{
    int timeout = timeoutMillis;
    uint64_t at = 0;
    if (line.nextEvent(at)) {
        const uint64_t now = nowNanos();
        const uint64_t wait = at > now ? (at - now + 999'999) / 1'000'000 : 0;
        if (wait < static_cast<uint64_t>(timeout)) {
            timeout = static_cast<int>(wait);
        }
    }
    pollfd p{line.pollFd(), line.pollEvents(receiving), 0};
    const int ready = ::poll(&p, 1, timeout);
    line.handle(ready > 0 ? p.revents : 0);
}

// Pumps until `done` or a generous deadline.
template <typename Done>
bool pumpUntil(HostLine& line, Done done, int seconds = 10)
{
    const uint64_t deadline = nowNanos() + static_cast<uint64_t>(seconds) * 1'000'000'000u;
    while (!done()) {
        if (nowNanos() > deadline) {
            return false;
        }
        pump(line, 50);
    }
    return true;
}

// Takes what the line holds, as the controller would with an empty
// holding register each time.
inline std::string takeAll(HostLine& line, std::vector<uint8_t>* errors = nullptr)
{
    std::string out;
    RxChar c{};
    while (line.receive(c, false)) {
        out.push_back(static_cast<char>(c.byte));
        if (errors != nullptr) {
            errors->push_back(c.errors);
        }
    }
    return out;
}

// Sends all of `bytes` as the controller would, pacing on readyToSend.
inline bool sendAll(HostLine& line, const std::string& bytes)
{
    size_t at = 0;
    return pumpUntil(line, [&] {
        while (at < bytes.size() && line.readyToSend()) {
            line.send(static_cast<uint8_t>(bytes[at++]));
        }
        line.flushOutput();
        return at == bytes.size();
    });
}

} // namespace tavlin::testing_pty
