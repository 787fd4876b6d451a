#include "platform/linux/files/gathered_file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlin {

namespace {

// What tells that the file has left its path: moved, or removed (an
// unlink changes the link count, which is an attribute).
constexpr uint32_t kLeavesPath = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
// A path taken by another file between an open and its watch is opened
// again; this often at most in a row.
constexpr int kOpenTries = 3;

// What a regular file holds already, which counts towards its rotation.
uint64_t sizeSoFar(int fd)
{
    struct stat file {};
    return fstat(fd, &file) == 0 && S_ISREG(file.st_mode) ? static_cast<uint64_t>(file.st_size) : 0;
}

} // namespace

GatheredFile::GatheredFile(int fd, const char* path, Wording wording, Clock& clock)
    : fd_(fd), path_(path), wording_(wording), clock_(clock)
{
}

GatheredFile::~GatheredFile()
{
    if (watchFd_ >= 0) {
        close(watchFd_);
    }
    if (ownsFd_ && fd_ >= 0) {
        close(fd_);
    }
}

void GatheredFile::rotateAt(uint64_t size, unsigned count)
{
    rotateSize_ = size;
    rotateCount_ = count < 1 ? 1 : count;
    nameRoom_ = strlen(path_) + 16;
    names_ = std::make_unique<char[]>(2 * nameRoom_);
    fileBytes_ = sizeSoFar(fd_);
    refreshFast();
}

bool GatheredFile::follow()
{
    watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0) {
        return false;
    }
    watch();
    if (watchId_ < 0) {
        const int error = errno;
        close(watchFd_);
        watchFd_ = -1;
        errno = error;
        return false;
    }
    if (!stillAtPath()) {
        reopen(); // moved between the open and the watch
    }
    return true;
}

void GatheredFile::putSlowly(uint8_t byte)
{
    // An entry of one byte: room and rotation as for any other.
    uint8_t* room = reserve(1);
    if (room == nullptr) {
        drop(1); // the reader has fallen behind by a whole buffer
        return;
    }
    *room = byte;
    commit(1);
    if (count_ == kBufferSize) {
        writeOut();
    }
}

void GatheredFile::refreshFast()
{
    if (count_ == 0 || failed_) {
        fastUntil_ = 0;
        return;
    }
    uint64_t until = kBufferSize - 1;
    if (rotateSize_ != 0) {
        const uint64_t left = rotateSize_ > fileBytes_ ? rotateSize_ - fileBytes_ : 0;
        until = left < until ? left : until;
    }
    fastUntil_ = static_cast<size_t>(until);
}

uint8_t* GatheredFile::reserve(size_t size)
{
    if (failed_ || size > kBufferSize) {
        return nullptr;
    }
    if (kBufferSize - count_ < size) {
        writeOut();
    }
    if (failed_ || kBufferSize - count_ < size) {
        return nullptr;
    }
    return buffer_ + count_;
}

void GatheredFile::commit(size_t size)
{
    if (failed_ || size == 0) {
        return;
    }
    if (rotationDue(size)) {
        // What came before goes to the old file, the entry to the new one.
        const size_t before = count_;
        if (!writeFront(before)) {
            return;
        }
        memmove(buffer_, buffer_ + before, size);
        count_ = 0;
        rotate();
        if (failed_) {
            return;
        }
    }
    if (count_ == 0) {
        oldestAt_ = clock_.nowNanos();
    }
    count_ += size;
    refreshFast();
}

bool GatheredFile::writeFront(size_t size)
{
    size_t done = 0;
    while (done < size && !failed_) {
        const ssize_t wrote = write(fd_, buffer_ + done, size - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            // A regular file takes what it is given, or has failed.
            fail(wrote < 0 ? errno : EIO);
        }
    }
    fileBytes_ += done;
    return !failed_;
}

bool GatheredFile::deadline(uint64_t& atNanos) const
{
    if (count_ == 0 || blocked() || failed_) {
        return false;
    }
    atNanos = oldestAt_ + kWriteAfterNanos;
    return true;
}

void GatheredFile::writeIfDue(uint64_t nowNanos)
{
    if (count_ != 0 && (blocked_ || nowNanos - oldestAt_ >= kWriteAfterNanos)) {
        writeOut();
    }
}

void GatheredFile::writeOut()
{
    size_t done = 0;
    blocked_ = false;
    while (done < count_ && !failed_) {
        const ssize_t wrote = write(fd_, buffer_ + done, count_ - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            blocked_ = true;
            break;
        } else {
            fail(wrote < 0 ? errno : EIO);
        }
    }
    if (failed_) {
        return;
    }
    fileBytes_ += done;
    // What is left waits, in order; it keeps the time of its oldest. A file
    // that took nothing leaves it where it is.
    if (done != 0) {
        memmove(buffer_, buffer_ + done, count_ - done);
        count_ -= done;
    }
    refreshFast();
}

void GatheredFile::drain(uint64_t limitNanos)
{
    const uint64_t until = clock_.nowNanos() + limitNanos;
    writeOut();
    while (blocked()) {
        const uint64_t now = clock_.nowNanos();
        if (now >= until) {
            break;
        }
        if (EventLoop::waitFor(fd_, POLLOUT, static_cast<int>((until - now + 999'999) / 1'000'000)) < 0) {
            break;
        }
        writeOut();
    }
}

void GatheredFile::writeFromSignal() const
{
    if (!failed_ && count_ != 0) {
        (void)!write(fd_, buffer_, count_);
    }
}

void GatheredFile::fail(int error)
{
    failed_ = true;
    error_ = error;
    count_ = 0;
    fastUntil_ = 0;
    unwatch();
}

bool GatheredFile::stillAtPath() const
{
    struct stat atPath {};
    struct stat ours {};
    return stat(path_, &atPath) == 0 && fstat(fd_, &ours) == 0 && atPath.st_dev == ours.st_dev &&
           atPath.st_ino == ours.st_ino && ours.st_nlink != 0;
}

void GatheredFile::rotate()
{
    // A file already moved away (logrotate came first) is only opened anew.
    if (stillAtPath()) {
        unwatch();
        char* from = names_.get();
        char* to = names_.get() + nameRoom_;
        for (unsigned n = rotateCount_; n > 1; --n) {
            snprintf(from, nameRoom_, "%s.%u", path_, n - 1);
            snprintf(to, nameRoom_, "%s.%u", path_, n);
            if (rename(from, to) != 0 && errno != ENOENT) {
                fail(errno);
                return;
            }
        }
        snprintf(to, nameRoom_, "%s.1", path_);
        if (rename(path_, to) != 0) {
            fail(errno);
            return;
        }
    }
    reopen();
}

void GatheredFile::reopen()
{
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        unwatch();
        if (ownsFd_) {
            close(fd_);
        }
        // As at the start: appended to, created as the user's files are.
        fd_ = open(path_, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
        ownsFd_ = fd_ >= 0;
        if (fd_ < 0) {
            fail(errno);
            return;
        }
        fileBytes_ = sizeSoFar(fd_);
        refreshFast();
        if (watchFd_ < 0) {
            return;
        }
        watch();
        if (watchId_ >= 0 && stillAtPath()) {
            return;
        }
    }
}

void GatheredFile::watch()
{
    watchId_ = inotify_add_watch(watchFd_, path_, kLeavesPath);
}

void GatheredFile::unwatch()
{
    if (watchId_ >= 0) {
        inotify_rm_watch(watchFd_, watchId_);
        watchId_ = -1;
    }
}

void GatheredFile::attendWatch()
{
    alignas(inotify_event) char events[4096];
    bool left = false;
    for (;;) {
        const ssize_t got = read(watchFd_, events, sizeof(events));
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            memcpy(&event, events + at, sizeof(event));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // Events of a watch given up before (our own rotation) count not.
            if (event.wd != watchId_ || watchId_ < 0) {
                continue;
            }
            if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0) {
                left = true;
            }
            if ((event.mask & IN_ATTRIB) != 0 && !stillAtPath()) {
                left = true;
            }
        }
    }
    if (left && !failed_) {
        // What came before the move belongs to the file moved.
        writeOut();
        reopen();
    }
}

bool GatheredFile::takeFailure(int& error)
{
    if (!failed_ || failureTold_) {
        return false;
    }
    failureTold_ = true;
    error = error_;
    return true;
}

bool GatheredFile::takeFallingBehind()
{
    if (dropped_ == 0 || fallingBehindTold_) {
        return false;
    }
    fallingBehindTold_ = true;
    return true;
}

EventSource::Want GatheredFile::want(const WaitKind& kind)
{
    Want want;
    watchWanted_ = false;
    const bool look = kind.why != WaitKind::Why::Peek;
    if (blocked()) {
        if (look) {
            want.fd = fd_;
            want.events = POLLOUT;
        }
    } else if (watchFd_ >= 0 && !failed_) {
        // Also while the program writes without a pause: a moved file is
        // opened anew within the second.
        want.fd = watchFd_;
        want.events = POLLIN;
        watchWanted_ = true;
    }
    want.timed = look && deadline(want.atNanos);
    return want;
}

void GatheredFile::woken(const WaitKind& kind, short revents)
{
    if (watchWanted_ && (revents & POLLIN) != 0) {
        attendWatch();
    }
    if (kind.why == WaitKind::Why::Peek || count_ == 0) {
        return;
    }
    // A file that took nothing is tried again once poll says it can take
    // more, not at every wake.
    if (!blocked_ || (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        writeIfDue(clock_.nowNanos());
    }
}

} // namespace tavlin
