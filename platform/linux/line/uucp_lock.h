// UUCP lock files, as minicom and picocom write and honour them: LCK..NAME
// in the system's lock directory, holding the holder's process id as ten
// characters and a newline. Programs that look only at these files (and
// not at flock or the exclusive mode) would otherwise open a device held
// for a run, and the two would split what is received.
//
// NAME is the device's path below /dev with each '/' as '_' (/dev/ttyUSB0:
// ttyUSB0, /dev/pts/3: pts_3) or, for a device elsewhere, its file name, as
// minicom names it: once for the device the path leads to (symbolic links
// followed), and where the path itself is another name below /dev (a udev
// link such as /dev/serial/by-id/...), once for that name too, since that
// is the lock minicom looks for when given it.
//
// A lock held by a live process is honoured; one whose process is gone is
// stale and removed. A lock is written under a name of its own first and
// then linked into place, so that two starts cannot both take it and none
// reads a lock half written. Where no lock directory takes a file (a user
// not in its group), the run goes on without a lock file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tavlin {

class UucpLock {
public:
    // Where locks are looked for; written in the first that takes them.
    static std::vector<std::string> systemDirectories() { return {"/var/lock", "/run/lock"}; }

    explicit UucpLock(std::vector<std::string> directories = systemDirectories());
    ~UucpLock() { remove(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the locks of the device at `path`: false when a live process
    // holds one (none is held then). True also where none could be written.
    bool take(const char* path);
    // The lock files written, removed.
    void remove();
    // The same from a fault's handler: unlink only.
    void removeFromSignal() const;
    bool held() const { return !held_.empty(); }
    // The lock files written, for the tests.
    const std::vector<std::string>& files() const { return held_; }

private:
    enum class Look : uint8_t { Free, Live, Stale };
    enum class Put : uint8_t { Written, InUse, NotHere };

    Look look(const std::string& lockPath) const;
    // Free once a stale lock is out of the way, Live where it turned out
    // to be a live one, Stale where it could not be removed.
    Look clear(const std::string& lockPath) const;
    Put put(const std::string& directory, const std::string& name);

    std::vector<std::string> directories_;
    std::vector<std::string> held_;
};

// NAME as minicom derives it from a path (see above); empty for none.
std::string uucpLockName(const std::string& path);

// The process id a lock file names: decimal digits with blanks and line
// ends around them, or the old 4-byte binary form (which holds a 0 byte).
// False for none.
bool lockFilePid(const uint8_t* bytes, size_t size, int32_t& pid);

} // namespace tavlin
