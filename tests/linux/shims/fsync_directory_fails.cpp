// Put under a real program with LD_PRELOAD: fsync of a directory fails
// with EIO, as on a disk that fails to write the directory's block; fsync
// of anything else goes through.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

extern "C" int fsync(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}
