// The recording's lines as asciicast v2 has them: the header, then one
// event a line with its time since the start; the terminal's bytes as a
// JSON string, escaped where JSON asks, UTF-8 as it came, U+FFFD for what
// is not, a sequence split between two writes whole in the second; the
// keys typed and the terminal's size the same way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/linux/files/screen_recording.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

using testing::robust::fileText;
using testing::robust::ScratchDir;

constexpr uint64_t kMilli = 1'000'000;

class RecordingOf {
public:
    explicit RecordingOf(const ScreenRecording::Header& header)
        : path_(directory_ / "screen.cast"),
          fd_(open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644))
    {
        clock.advanceTo(5 * kMilli);
        recording_ = std::make_unique<ScreenRecording>(fd_, path_.c_str(), header, clock, 5 * kMilli);
    }
    ~RecordingOf() { close(fd_); }

    void shown(const std::string& bytes, uint64_t at)
    {
        clock.advanceTo(at);
        recording_->shown(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    void typed(const std::string& bytes, uint64_t at)
    {
        clock.advanceTo(at);
        recording_->typed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    ScreenRecording& recording() { return *recording_; }
    std::string text()
    {
        recording_->file().drain(0);
        return fileText(path_);
    }
    // Only the header is written before the first event's time has come.
    std::string written() { return fileText(path_); }

    ManualClock clock;

private:
    ScratchDir directory_;
    std::string path_;
    int fd_;
    std::unique_ptr<ScreenRecording> recording_;
};

const std::string kHeader = "{\"version\": 2, \"width\": 132, \"height\": 43, \"timestamp\": 1766696584, \"env\": "
                            "{\"TERM\": \"xterm-256color\", \"SHELL\": \"/bin/sh\"}}\n";

TEST(ScreenRecording, TheHeaderComesAtOnceAndEachWriteIsAnEventWithItsTime)
{
    RecordingOf cast(ScreenRecording::Header{132, 43, 1766696584, "xterm-256color", "/bin/sh"});
    EXPECT_EQ(cast.written(), kHeader);
    // clang-format off
    cast.shown("\x1B[2mplain \"quoted\" back\\slash\r\n\ttab\x07\x7F", 6 * kMilli + 500'000);
    cast.shown("caf\xC3\xA9 \xE2\x82", 1005 * kMilli);    // a sequence cut at the end of a write,
    cast.shown("\xAC and \xFF\xC3(", 2005 * kMilli);      // completed in the next; bytes that are not UTF-8
    cast.typed("ls\r", 2500 * kMilli);
    cast.recording().resized(100, 30);
    cast.shown("\xF0\x9F\x98", 3005 * kMilli);            // held whole: no event yet, then left incomplete
    // clang-format on
    cast.recording().finish();
    EXPECT_EQ(cast.text(),
              kHeader + "[0.001500, \"o\", \"\\u001b[2mplain \\\"quoted\\\" back\\\\slash\\r\\n\\ttab\\u0007\x7F\"]\n"
                        "[1.000000, \"o\", \"caf\xC3\xA9 \"]\n"
                        "[2.000000, \"o\", \"\xE2\x82\xAC and \xEF\xBF\xBD\xEF\xBF\xBD(\"]\n"
                        "[2.495000, \"i\", \"ls\\r\"]\n"
                        "[2.495000, \"r\", \"100x30\"]\n"
                        "[3.000000, \"o\", \"\xEF\xBF\xBD\"]\n");
}

TEST(ScreenRecording, AnEnvironmentNotSetIsLeftOutAndALongWriteIsSeveralEventsAtOneTime)
{
    RecordingOf cast(ScreenRecording::Header{80, 24, 7, nullptr, nullptr});
    const std::string text(ScreenRecording::kEventLimit + 10, 'x');
    cast.shown(text, 10 * kMilli);
    EXPECT_EQ(cast.text(), "{\"version\": 2, \"width\": 80, \"height\": 24, \"timestamp\": 7, \"env\": {}}\n"
                           "[0.005000, \"o\", \"" +
                               std::string(ScreenRecording::kEventLimit, 'x') +
                               "\"]\n[0.005000, \"o\", \"xxxxxxxxxx\"]\n");
}

} // namespace
} // namespace tavlin
