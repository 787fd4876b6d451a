// The file the log and the recording are written through: entries are
// written whole; rotated at a size into PATH.1 ... PATH.COUNT, no entry
// split and none lost or doubled, one byte at a time exactly at the size;
// a file moved or removed from under the run is written up to the move and
// opened anew at its path when inotify tells of it; an entry that finds no
// room is dropped whole and counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/files/gathered_file.h"
#include "tests/linux/support/robustness_support.h"

namespace tavlin {
namespace {

using testing::robust::exists;
using testing::robust::fileText;
using testing::robust::ScratchDir;

int openAppending(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
}

void append(GatheredFile& file, const std::string& entry)
{
    uint8_t* room = file.reserve(entry.size());
    ASSERT_NE(room, nullptr);
    memcpy(room, entry.data(), entry.size());
    file.commit(entry.size());
}

// Entry n: "entry n" padded with dots to a size that moves about.
std::string entryNumber(int n)
{
    std::string text = "entry " + std::to_string(n) + " ";
    text.append(static_cast<size_t>(10 + (n * 37) % 90), '.');
    return text + "\n";
}

// One wait of the machine's for the file alone, as the event loop makes it.
void waitOnce(GatheredFile& file, int millis)
{
    const WaitKind idle{WaitKind::Why::Idle, Wait::MainLoop};
    const EventSource::Want want = file.want(idle);
    pollfd one{want.fd, want.events, 0};
    const int ready = poll(&one, want.fd >= 0 ? 1 : 0, millis);
    file.woken(idle, ready > 0 ? one.revents : 0);
}

struct Rotation {
    const char* name;
    uint64_t size;
    unsigned count;
};

void PrintTo(const Rotation& value, std::ostream* out)
{
    *out << value.name;
}

class Rotated : public ::testing::TestWithParam<Rotation> {};

// Some 350 KB of them.
constexpr int kEntries = 5000;

TEST_P(Rotated, EntriesAreNeverSplitAndTogetherHoldEverythingOnceInOrder)
{
    ScratchDir directory;
    const std::string path = directory / "session.log";
    const int fd = openAppending(path);
    ManualClock clock;
    {
        GatheredFile file(fd, path.c_str(), kLogWording, clock);
        file.rotateAt(GetParam().size, GetParam().count);
        for (int n = 0; n < kEntries; ++n) {
            append(file, entryNumber(n));
        }
        file.drain(0);
    }
    close(fd);
    // The oldest files dropped; each of the others under the size, unless
    // one entry alone is larger; the newest last.
    std::string all;
    for (unsigned n = GetParam().count; n >= 1; --n) {
        const std::string text = fileText(path + "." + std::to_string(n));
        ASSERT_FALSE(text.empty()) << n;
        EXPECT_LE(text.size(), GetParam().size) << n;
        EXPECT_EQ(text.back(), '\n');
        all += text;
    }
    all += fileText(path);
    EXPECT_FALSE(exists(path + "." + std::to_string(GetParam().count + 1)));
    // What is left is the newest entries, each once, in order.
    const size_t first = all.find("entry ");
    ASSERT_EQ(first, 0u);
    const int from = std::stoi(all.substr(6));
    std::string expected;
    for (int n = from; n < kEntries; ++n) {
        expected += entryNumber(n);
    }
    EXPECT_TRUE(all == expected) << "from entry " << from;
}

INSTANTIATE_TEST_SUITE_P(GatheredFile, Rotated,
                         ::testing::Values(Rotation{"small", 1000, 3}, Rotation{"several_buffers", 100000, 2},
                                           Rotation{"one_kept", 4096, 1}),
                         [](const ::testing::TestParamInfo<Rotation>& r) { return r.param.name; });

TEST(GatheredFile, BytesOneAtATimeRotateExactlyAtTheSizeAndAnOldFileCountsFromItsSize)
{
    ScratchDir directory;
    const std::string path = directory / "raw.log";
    testing::robust::writeFile(path, "0123456789");
    const int fd = openAppending(path);
    ManualClock clock;
    std::string bytes;
    for (int i = 0; i < 250; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    {
        GatheredFile file(fd, path.c_str(), kLogWording, clock);
        file.rotateAt(100, 5);
        for (const char byte : bytes) {
            file.put(static_cast<uint8_t>(byte));
        }
        file.drain(0);
    }
    close(fd);
    EXPECT_EQ(fileText(path + ".2"), "0123456789" + bytes.substr(0, 90));
    EXPECT_EQ(fileText(path + ".1"), bytes.substr(90, 100));
    EXPECT_EQ(fileText(path), bytes.substr(190));
    EXPECT_FALSE(exists(path + ".3"));
}

TEST(GatheredFile, AFileMovedOrRemovedFromUnderTheRunIsOpenedAnewAtItsPath)
{
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        ScratchDir directory;
        const std::string path = directory / "session.log";
        const int fd = openAppending(path);
        ManualClock clock;
        GatheredFile file(fd, path.c_str(), kLogWording, clock);
        ASSERT_TRUE(file.follow());
        append(file, "before\n");
        file.writeOut();
        append(file, "gathered\n");
        // logrotate's move, or a removal, while the run goes on.
        if (removed) {
            ASSERT_EQ(unlink(path.c_str()), 0);
        } else {
            ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
        }
        EXPECT_FALSE(exists(path));
        waitOnce(file, 1000);
        EXPECT_TRUE(exists(path));
        append(file, "after\n");
        file.writeOut();
        if (!removed) {
            EXPECT_EQ(fileText(path + ".1"), "before\ngathered\n");
        }
        EXPECT_EQ(fileText(path), "after\n");
        // The new file is followed in turn; and the machine sleeps on the
        // watch with nothing to do.
        ASSERT_EQ(rename(path.c_str(), (path + ".2").c_str()), 0);
        waitOnce(file, 1000);
        EXPECT_TRUE(exists(path));
        uint64_t at = 0;
        EXPECT_FALSE(file.deadline(at));
        const EventSource::Want want = file.want(WaitKind{WaitKind::Why::Idle, Wait::MainLoop});
        EXPECT_FALSE(want.timed);
        EXPECT_EQ(want.events, POLLIN);
        close(fd);
    }
}

TEST(GatheredFile, AnEntryThatFindsNoRoomIsDroppedWholeAndCounted)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    ManualClock clock;
    GatheredFile file(ends[1], "pipe", kLogWording, clock);
    const std::string entry(1000, 'x');
    int kept = 0;
    // The pipe takes some, the buffer the next; then nothing has room.
    while (file.reserve(entry.size()) != nullptr) {
        append(file, entry);
        ++kept;
    }
    EXPECT_TRUE(file.blocked());
    file.drop(entry.size());
    EXPECT_EQ(file.dropped(), entry.size());
    EXPECT_TRUE(file.takeFallingBehind());
    EXPECT_FALSE(file.takeFallingBehind());
    // What was kept comes out whole once the reader reads.
    std::string got;
    char chunk[65536];
    while (got.size() < static_cast<size_t>(kept) * entry.size()) {
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<size_t>(n));
        }
        file.writeOut();
    }
    EXPECT_EQ(got, std::string(static_cast<size_t>(kept) * entry.size(), 'x'));
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace tavlin
