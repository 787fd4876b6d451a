#include "platform/linux/line/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/event_loop.h"

namespace tavlin {

namespace {

constexpr char kDevices[] = "/dev/";
constexpr char kPrefix[] = "/LCK..";
// The most of a lock file that is read: ten digits and a line end, with
// room for blanks a writer put around them.
constexpr size_t kLockFileLimit = 64;
// A lock file that names no process yet may be one its writer is still
// writing: looked at once more after this.
constexpr int kSecondLookMillis = 100;

bool isBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What is in the lock file at `path`: -1 where it could not be read (also
// where it is gone: ENOENT in errno), else its size in `bytes`.
ssize_t readLockFile(const std::string& path, uint8_t (&bytes)[kLockFileLimit])
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    const ssize_t size = read(fd, bytes, sizeof bytes);
    const int error = errno;
    close(fd);
    errno = error;
    return size;
}

// A process that exists, also one of another user's (EPERM).
bool alive(int32_t pid)
{
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool sameDirectory(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string uucpLockName(const std::string& path)
{
    std::string name;
    if (path.rfind(kDevices, 0) == 0) {
        name = path.substr(sizeof kDevices - 1);
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        return name;
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool lockFilePid(const uint8_t* bytes, size_t size, int32_t& pid)
{
    enum class State : uint8_t { Before, Digits, After, Broken };
    State state = State::Before;
    int64_t value = 0;
    for (size_t i = 0; i < size && state != State::Broken; ++i) {
        const uint8_t c = bytes[i];
        const bool digit = c >= '0' && c <= '9';
        switch (state) {
        case State::Before:
            state = digit ? State::Digits : isBlank(c) ? State::Before : State::Broken;
            value = digit ? c - '0' : 0;
            break;
        case State::Digits:
            if (digit) {
                value = value * 10 + (c - '0');
                state = value > INT32_MAX ? State::Broken : State::Digits;
            } else {
                state = isBlank(c) ? State::After : State::Broken;
            }
            break;
        case State::After:
            state = isBlank(c) ? State::After : State::Broken;
            break;
        case State::Broken:
            break;
        }
    }
    if ((state == State::Digits || state == State::After) && value > 0) {
        pid = static_cast<int32_t>(value);
        return true;
    }
    // Kermit and the oldest UUCP wrote the process id as it lies in memory:
    // four bytes, the highest of them 0 (a process id has at most 22 bits),
    // which no text holds.
    if (state == State::Broken && size == sizeof(int32_t) && std::memchr(bytes, 0, size) != nullptr) {
        int32_t binary = 0;
        std::memcpy(&binary, bytes, sizeof binary);
        if (binary > 0) {
            pid = binary;
            return true;
        }
    }
    return false;
}

UucpLock::UucpLock(std::vector<std::string> directories)
{
    // Each directory once: /var/lock is /run/lock on most systems.
    std::vector<struct stat> seen;
    for (std::string& directory : directories) {
        struct stat info {};
        if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        bool again = false;
        for (const struct stat& before : seen) {
            again = again || sameDirectory(before, info);
        }
        if (!again) {
            seen.push_back(info);
            directories_.push_back(std::move(directory));
        }
    }
}

UucpLock::Look UucpLock::look(const std::string& lockPath) const
{
    uint8_t bytes[kLockFileLimit];
    for (int lookNumber = 0; lookNumber < 2; ++lookNumber) {
        const ssize_t size = readLockFile(lockPath, bytes);
        if (size < 0) {
            // One that cannot be read (not ours to read, a symbolic link
            // put there) is honoured: whose it is cannot be told.
            return errno == ENOENT ? Look::Free : Look::Live;
        }
        int32_t pid = 0;
        if (lockFilePid(bytes, static_cast<size_t>(size), pid)) {
            return alive(pid) ? Look::Live : Look::Stale;
        }
        if (lookNumber == 0) {
            EventLoop::waitFor(-1, 0, kSecondLookMillis);
        }
    }
    // Still naming no process: nobody is writing it.
    return Look::Stale;
}

UucpLock::Look UucpLock::clear(const std::string& lockPath) const
{
    const Look found = look(lockPath);
    if (found != Look::Stale) {
        return found;
    }
    // Moved aside under a name of our own and looked at there, so that a
    // lock another start has just put in its place is not removed: that
    // one goes back.
    const std::string aside = lockPath.substr(0, lockPath.rfind('/') + 1) + "LTMP." + std::to_string(getpid()) + ".old";
    if (rename(lockPath.c_str(), aside.c_str()) != 0) {
        return errno == ENOENT ? Look::Free : Look::Stale;
    }
    if (look(aside) == Look::Live) {
        (void)link(aside.c_str(), lockPath.c_str());
        unlink(aside.c_str());
        return Look::Live;
    }
    unlink(aside.c_str());
    return Look::Free;
}

UucpLock::Put UucpLock::put(const std::string& directory, const std::string& name)
{
    const std::string lockPath = directory + kPrefix + name;
    const std::string fresh = directory + "/LTMP." + std::to_string(getpid());
    unlink(fresh.c_str()); // left by an earlier process of the same number
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return Put::NotHere;
    }
    // Readable by every program that honours it, whatever the umask.
    (void)fchmod(fd, 0644);
    char text[16];
    const int size = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, text, static_cast<size_t>(size)) == size;
    if (close(fd) != 0 || !written) {
        unlink(fresh.c_str());
        return Put::NotHere;
    }
    Put result = Put::NotHere;
    // A link fails where the name is taken: the one atomic test and set a
    // lock directory offers. Raced by a start that took it meanwhile, or
    // by a stale one left there again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (link(fresh.c_str(), lockPath.c_str()) == 0) {
            held_.push_back(lockPath);
            result = Put::Written;
            break;
        }
        if (errno != EEXIST) {
            break;
        }
        const Look found = clear(lockPath);
        if (found == Look::Live) {
            result = Put::InUse;
            break;
        }
        if (found == Look::Stale) {
            break; // not ours to remove
        }
    }
    unlink(fresh.c_str());
    return result;
}

bool UucpLock::take(const char* path)
{
    remove();
    std::vector<std::string> names;
    char* resolved = realpath(path, nullptr);
    names.push_back(uucpLockName(resolved != nullptr ? resolved : path));
    free(resolved);
    const std::string given = path;
    if (given.rfind(kDevices, 0) == 0 && uucpLockName(given) != names[0]) {
        names.push_back(uucpLockName(given));
    }
    for (const std::string& name : names) {
        if (name.empty()) {
            continue;
        }
        // Honoured wherever it is; stale ones removed where that is allowed.
        for (const std::string& directory : directories_) {
            if (clear(directory + kPrefix + name) == Look::Live) {
                remove();
                return false;
            }
        }
        for (const std::string& directory : directories_) {
            const Put outcome = put(directory, name);
            if (outcome == Put::InUse) {
                remove();
                return false;
            }
            if (outcome == Put::Written) {
                break;
            }
        }
    }
    return true;
}

void UucpLock::remove()
{
    removeFromSignal();
    held_.clear();
}

void UucpLock::removeFromSignal() const
{
    for (const std::string& lockPath : held_) {
        unlink(lockPath.c_str());
    }
}

} // namespace tavlin
