// The configuration file read with libinih (Debian's libinih-dev): its
// sections are the profiles, its `key = value` lines their settings, each
// checked as the command line checks the option.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <ini.h>

#include "platform/linux/start/inih_library.h"
#include "platform/linux/start/profiles.h"

namespace tavlin {

namespace {

// One read of the file: where inih is in it, and the first mistake found.
struct Reading {
    FILE* file;
    const std::string& path;
    Profiles& into;
    int line = 0;
    int problemLine = 0; // 0: none
    std::string problem;

    void note(std::string what)
    {
        if (problemLine == 0) {
            problemLine = line;
            problem = std::move(what);
        }
    }
};

// inih's reader: one whole line of the file a call, so that the calls count
// the lines as inih does. What does not fit inih's buffer (room for the line
// end and the string's end) is a mistake of its own, told at its line, and
// inih is given only what fitted.
char* readLine(char* into, int size, void* stream)
{
    Reading& reading = *static_cast<Reading*>(stream);
    int c = getc(reading.file);
    if (c == EOF) {
        return nullptr;
    }
    ++reading.line;
    const size_t room = static_cast<size_t>(size) - 2;
    size_t length = 0;
    bool tooLong = false;
    for (; c != EOF && c != '\n'; c = getc(reading.file)) {
        if (length < room) {
            into[length++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (tooLong) {
        reading.note("a line longer than " + std::to_string(room) + " characters");
    }
    into[length++] = '\n';
    into[length] = '\0';
    return into;
}

int onSetting(void* user, const char* section, const char* name, const char* value)
{
    Reading& reading = *static_cast<Reading*>(user);
    if (reading.problemLine != 0) {
        return 0;
    }
    if (*section == '\0') {
        // Piece by piece: GCC 12 at -O3 takes "'" + std::string for an
        // overlapping copy (-Wrestrict).
        std::string what = "'";
        what += name;
        what += "' stands before the first [PROFILE] line";
        reading.note(std::move(what));
        return 0;
    }
    std::string problem = profileSettingProblem(name, value);
    if (!problem.empty()) {
        reading.note(std::move(problem));
        return 0;
    }
    reading.into.entries.push_back(
        Profiles::Entry{section, ProfileSetting{name, value, reading.path + ":" + std::to_string(reading.line)}});
    return 1;
}

} // namespace

bool readProfiles(const std::string& path, Profiles& into, std::string& error)
{
    // Looked for without stdio, which a run without a configuration file
    // then never touches (its code is some 64 KiB of resident pages).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file there: none at the path, or a file where a directory of
        // the path would be.
        if (errno == ENOENT || errno == ENOTDIR) {
            return true;
        }
        error = path + ": " + strerror(errno);
        return false;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        error = path + ": " + strerror(errno);
        close(fd);
        return false;
    }
    const bool read = readProfiles(file, path, into, error);
    fclose(file);
    return read;
}

bool readProfiles(FILE* file, const std::string& path, Profiles& into, std::string& error)
{
    into.found = true;
    std::string loading;
    const InihLibrary* inih = openInihLibrary(loading);
    if (inih == nullptr) {
        error = path + ": cannot be read: " + loading;
        return false;
    }
    // An indented line is a line like any other, not the rest of the value
    // above it; and the first mistake is the one told.
    *inih->allowMultiline = false;
    *inih->stopOnFirstError = true;
    Reading reading{file, path, into, 0, 0, {}};
    const int result = inih->parseStream(readLine, &reading, onSetting, &reading);
    const int readError = ferror(file) != 0 ? errno : 0;
    if (readError != 0) {
        error = path + ": " + strerror(readError);
        return false;
    }
    if (reading.problemLine != 0 && (result <= 0 || reading.problemLine <= result)) {
        error = path + ":" + std::to_string(reading.problemLine) + ": " + reading.problem;
        return false;
    }
    if (result != 0) {
        error = path + ":" + std::to_string(result) + ": not a [PROFILE] line, a KEY = VALUE or a comment";
        return false;
    }
    return true;
}

} // namespace tavlin
