#include "platform/linux/files/drive_a.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ascii.h"

namespace tavlin {

namespace {

constexpr mode_t kPermissionBits = 0777;
// Tries at a free name for the new contents of a save.
constexpr int kTempAttempts = 100;

// A write past the file-size limit (ulimit -f) is a failed write, reported
// as such, not SIGXFSZ ending the run with the terminal left raw. Ignored
// only while drive A: writes, so the signal is discarded, never left pending.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &saved_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction saved_ {};
};

// Whatever is at `name` in the directory, not following a link.
bool statEntry(int directory, const std::string& name, struct stat& st)
{
    return fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::optional<std::string> driveAFileName(const uint8_t (&name)[8])
{
    size_t length = sizeof(name);
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
    if (length == 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = name[i];
        if (byte < kFirstPrintable || byte > kLastPrintable || byte == '/') {
            return std::nullopt;
        }
    }
    // With no '/' the mapped name is one entry of this directory; "." and
    // ".." are refused all the same, since a user who types them means the
    // directories, not files named "..TXT" or "...TXT".
    const std::string typed(reinterpret_cast<const char*>(name), length);
    if (typed == "." || typed == "..") {
        return std::nullopt;
    }
    return typed + ".TXT";
}

DriveA::DriveA(const char* directory)
{
    directoryFd_ = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd_ < 0 && errno == EACCES) {
        // A directory we may search but not list still serves by name.
        directoryFd_ = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (directoryFd_ < 0) {
        openError_ = errno;
    }
}

DriveA::~DriveA()
{
    for (auto& [fcb, file] : files_) {
        if (file.fd >= 0) {
            close(file.fd);
        }
    }
    if (directoryFd_ >= 0) {
        close(directoryFd_);
    }
}

std::optional<std::string> DriveA::nameOf(const FileControlBlock& fcb) const
{
    if (directoryFd_ < 0 || (fcb.drive != kDriveA && fcb.drive != kDefaultDrive) ||
        std::memcmp(fcb.extension, "TXT", sizeof(fcb.extension)) != 0) {
        return std::nullopt;
    }
    return driveAFileName(fcb.name);
}

void DriveA::forget(const FileControlBlock& fcb)
{
    const auto found = files_.find(&fcb);
    if (found == files_.end()) {
        return;
    }
    if (found->second.fd >= 0) {
        close(found->second.fd);
    }
    files_.erase(found);
}

void DriveA::setTransferAddress(uint8_t* address)
{
    transfer_ = address;
}

uint8_t DriveA::createFile(FileControlBlock& fcb)
{
    const std::optional<std::string> name = nameOf(fcb);
    if (!name) {
        return kDosFailure;
    }
    struct stat st;
    if (statEntry(directoryFd_, *name, st)) {
        // Only a regular file is replaced, never a link, a directory or a
        // device; and not one the user has made read-only.
        if (!S_ISREG(st.st_mode) || faccessat(directoryFd_, name->c_str(), W_OK, AT_EACCESS) != 0) {
            return kDosFailure;
        }
    } else if (errno != ENOENT) {
        return kDosFailure;
    }
    forget(fcb);
    files_[&fcb] = OpenFile{*name, true, -1, false};
    setOpened(fcb, 0);
    return kDosSuccess;
}

uint8_t DriveA::openFile(FileControlBlock& fcb)
{
    const std::optional<std::string> name = nameOf(fcb);
    if (!name) {
        return kDosFailure;
    }
    // Looked at before it is opened, so that no device is ever opened; and
    // again after, in case the entry changed in between.
    struct stat st;
    if (!statEntry(directoryFd_, *name, st) || !S_ISREG(st.st_mode)) {
        return kDosFailure;
    }
    // O_NONBLOCK: a FIFO put there in between must not hang the open.
    const int fd = openat(directoryFd_, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return kDosFailure;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kDosFailure;
    }
    forget(fcb);
    files_[&fcb] = OpenFile{*name, false, fd, false};
    // The size taken whole; anything beyond 32 bits is too large all the same.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    setOpened(fcb, size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size));
    return kDosSuccess;
}

bool DriveA::writeAt(int fd, const uint8_t* data, size_t size, uint64_t at)
{
    const FileSizeSignalIgnored quiet;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool DriveA::saveFirstRecord(OpenFile& file, const uint8_t* data, size_t size, uint64_t at)
{
    // Looked at again: the entry may have changed since the create.
    struct stat old;
    const bool exists = statEntry(directoryFd_, file.name, old);
    if (exists ? !S_ISREG(old.st_mode) : errno != ENOENT) {
        return false;
    }
    // The new contents go beside the old file, under a name no FCB name can
    // map to (it does not end in ".TXT").
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        temp = "." + file.name + ".tavlin-" + std::to_string(getpid()) + "-" + std::to_string(tempCounter_++);
        // 0666 under the umask for a new file; an old file's bits are put back below.
        fd = openat(directoryFd_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    const bool written = (!exists || fchmod(fd, old.st_mode & kPermissionBits) == 0) && writeAt(fd, data, size, at) &&
                         fsync(fd) == 0 && renameat(directoryFd_, temp.c_str(), directoryFd_, file.name.c_str()) == 0;
    if (!written) {
        close(fd);
        unlinkat(directoryFd_, temp.c_str(), 0);
        return false;
    }
    file.fd = fd;
    file.inPlace = true;
    // The directory is asked to the disk too, but once the rename has
    // happened the new file is what stands under the name and the old one
    // is gone: the save has happened, whatever the directory's sync says,
    // and saying otherwise would be untrue.
    (void)fsync(directoryFd_);
    return true;
}

uint8_t DriveA::writeSequential(FileControlBlock& fcb)
{
    const auto found = files_.find(&fcb);
    if (found == files_.end() || !found->second.forSave || transfer_ == nullptr) {
        return kDosDiskFull;
    }
    OpenFile& file = found->second;
    const uint64_t at = recordPosition(fcb);
    // The first record replaces the old file at once; a save is one record,
    // and any record after it goes straight into the file now in place.
    const bool written = file.inPlace ? writeAt(file.fd, transfer_, fcb.recordSize, at) && fsync(file.fd) == 0
                                      : saveFirstRecord(file, transfer_, fcb.recordSize, at);
    if (!written) {
        return kDosDiskFull;
    }
    const uint64_t end = at + fcb.recordSize;
    if (end > fcb.fileSize) {
        fcb.fileSize = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    }
    advanceRecord(fcb);
    return kDosSuccess;
}

uint8_t DriveA::readSequential(FileControlBlock& fcb)
{
    const auto found = files_.find(&fcb);
    if (found == files_.end() || found->second.fd < 0 || transfer_ == nullptr || fcb.recordSize == 0) {
        return kDosEndOfFile;
    }
    const int fd = found->second.fd;
    const size_t size = fcb.recordSize;
    const uint64_t at = recordPosition(fcb);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, transfer_ + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // What came before the error stays where it was put.
            return kDosEndOfFile;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got == 0) {
        return kDosEndOfFile;
    }
    advanceRecord(fcb);
    if (got < size) {
        std::memset(transfer_ + got, 0, size - got);
        return kDosPartialRecord;
    }
    return kDosSuccess;
}

void DriveA::closeFile(FileControlBlock& fcb)
{
    // A save whose write failed, or never came, has left nothing behind.
    forget(fcb);
}

} // namespace tavlin
