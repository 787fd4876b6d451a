// What the fuzz targets that check a file the host wrote (the log's forms,
// the recording) share: reading the whole file back, and stopping with the
// rule it broke and the text that broke it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_model {

[[noreturn]] inline void broken(const char* rule, const std::string& detail)
{
    std::fprintf(stderr, "rule broken: %s\n%s\n", rule, detail.c_str());
    std::abort();
}

inline std::string contents(int fd)
{
    std::string text;
    char chunk[65536];
    off_t at = 0;
    for (ssize_t got = pread(fd, chunk, sizeof chunk, at); got > 0; got = pread(fd, chunk, sizeof chunk, at)) {
        text.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

} // namespace fuzz_model
