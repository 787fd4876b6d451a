// A file the host appends to as the run goes on (the --log file in every
// form, the --record file), written without ever holding up the run.
//
// What is to be written is gathered in whole entries and appended when the
// buffer is full, once the oldest has waited kWriteAfterNanos (the machine
// wakes for that: deadline()), and at every way out. A write that fails
// ends the file: the rest is dropped, what was written before stays as it
// is, and the failure is told once (takeFailure()).
//
// The file is written without blocking, so that a reader that stops (a
// FIFO, a pipe, a terminal held by flow control) cannot hold up the run:
// what it does not take waits, and the machine wakes when it can take more
// (blocked()). An entry that finds the buffer full meanwhile is dropped
// whole and counted (dropped()), and that is told once
// (takeFallingBehind()).
//
// A regular file may be rotated: before an entry would take it past a
// size, it is moved to PATH.1 (PATH.1 to PATH.2 and so on, the oldest
// dropped) and a new one started at PATH, so that no entry is split and
// none is written twice. It may also be followed: moved or removed from
// under the run (by logrotate), it gets what was gathered before the move
// and is opened anew at its path as soon as inotify tells of it. Neither
// polls: an idle run stays asleep.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "platform/devices/clock.h"
#include "platform/linux/event_loop.h"

namespace tavlin {

class GatheredFile final : public EventSource {
public:
    static constexpr size_t kBufferSize = 65536;
    // Well inside the second an entry may wait to be written.
    static constexpr uint64_t kWriteAfterNanos = 500'000'000;

    // What the notices say of the file: "logging stopped", "characters not
    // logged".
    struct Wording {
        const char* stopped;
        const char* notKept;
    };

    // `fd` is the file, opened for appending and without blocking; it stays
    // the caller's (one opened anew here is closed here). `path` names it
    // in the notices and is where it is opened anew; it lives as long as
    // the file.
    GatheredFile(int fd, const char* path, Wording wording, Clock& clock);
    ~GatheredFile();
    GatheredFile(const GatheredFile&) = delete;
    GatheredFile& operator=(const GatheredFile&) = delete;

    // Rotates the file at `size` bytes, `count` old ones kept (at least 1).
    // For a regular file.
    void rotateAt(uint64_t size, unsigned count);
    // Opens the file anew at its path whenever it is moved or removed from
    // under the run. For a regular file; false where inotify cannot watch
    // it (errno says why), and then it is not followed.
    bool follow();

    // One byte that is an entry of its own (the raw log).
    void put(uint8_t byte)
    {
        if (count_ < fastUntil_) {
            buffer_[count_++] = byte;
            return;
        }
        putSlowly(byte);
    }
    // Room at the end of what is gathered for one entry of up to `size`
    // bytes, made by writing out first where needed; null where there is
    // none (the file takes nothing for now, or has failed): the entry is
    // then lost, and drop() counts it. Nothing else may be asked of the
    // file until commit().
    uint8_t* reserve(size_t size);
    // The entry reserved last is complete, `size` bytes (at most what was
    // reserved).
    void commit(size_t size);
    // An entry that found no room, of `units` (what the notice counts).
    void drop(uint64_t units)
    {
        if (!failed_) {
            dropped_ += units;
        }
    }

    // When what waits must be written; false when nothing waits, or when
    // the file takes nothing for now (then blocked() says so).
    bool deadline(uint64_t& atNanos) const;
    // Writes what waits once its time has come, or once the file that took
    // nothing can take more.
    void writeIfDue(uint64_t nowNanos);
    // Writes what waits as far as the file takes it now.
    void writeOut();
    // At a way out, or before the run stops for a while: writes what
    // waits, waiting for a file that takes nothing no longer than
    // limitNanos in all.
    void drain(uint64_t limitNanos);
    // From a fault's handler: what is gathered, in one write that does not
    // wait. Async-signal-safe.
    void writeFromSignal() const;

    // True while the file took nothing of what waits: wake when fd() is
    // writable.
    bool blocked() const { return blocked_ && count_ != 0 && !failed_; }
    int fd() const { return fd_; }
    const char* path() const { return path_; }
    const Wording& wording() const { return wording_; }
    // True once, after a write (or a rotation, or an open anew) has
    // failed; error is its errno.
    bool takeFailure(int& error);
    // True once, when an entry was first dropped for a file that took
    // nothing.
    bool takeFallingBehind();
    size_t waiting() const { return count_; }
    // What was dropped so far because the file took nothing meanwhile.
    uint64_t dropped() const { return dropped_; }

    // EventSource: in the program's waits and the screen's, the file while
    // it takes nothing, and the time what waits is due; in every wait, the
    // watch on a followed file.
    Want want(const WaitKind& kind) override;
    void woken(const WaitKind& kind, short revents) override;

private:
    void putSlowly(uint8_t byte);
    // Where put() takes a byte without a look at anything else: the
    // gathering has its time, the buffer keeps room, no rotation is due.
    void refreshFast();
    // True when `size` bytes more would take the file past its size.
    bool rotationDue(size_t size) const
    {
        return rotateSize_ != 0 && fileBytes_ + count_ + size > rotateSize_ && fileBytes_ + count_ != 0;
    }
    // The first `size` bytes written whole (a regular file takes them);
    // false once failed.
    bool writeFront(size_t size);
    void rotate();
    void reopen();
    void watch();
    void unwatch();
    void attendWatch();
    bool stillAtPath() const;
    void fail(int error);

    int fd_;
    bool ownsFd_ = false;
    const char* path_;
    Wording wording_;
    Clock& clock_;
    uint8_t buffer_[kBufferSize];
    size_t count_ = 0;
    size_t fastUntil_ = 0;
    uint64_t oldestAt_ = 0;
    bool blocked_ = false;
    uint64_t dropped_ = 0;
    bool fallingBehindTold_ = false;
    bool failed_ = false;
    bool failureTold_ = false;
    int error_ = 0;

    // Rotation: the file's size so far, and where it moves.
    uint64_t fileBytes_ = 0;
    uint64_t rotateSize_ = 0;
    unsigned rotateCount_ = 0;
    std::unique_ptr<char[]> names_; // PATH.N twice, made at the start
    size_t nameRoom_ = 0;
    // Following: the inotify descriptor and the watch on the file.
    int watchFd_ = -1;
    int watchId_ = -1;
    bool watchWanted_ = false;
};

// What the notices say of the --log file, in every form.
inline constexpr GatheredFile::Wording kLogWording{"logging stopped", "characters not logged"};

} // namespace tavlin
