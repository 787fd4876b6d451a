// Fuzz target: drive A:'s names. The input is the FCB's eight name bytes,
// then whether to save (even) or load (odd), then the record saved. Checked:
//   - the name maps to exactly the typed name without its trailing blanks
//     and with ".TXT", one directory entry: never with '/', a control byte
//     or a byte above 0x7E, never "." or ".."; every other name is refused;
//   - a refused name fails the create and the open;
//   - a save or a load through DriveA touches nothing outside the drive's
//     directory, not through the symbolic link to a file outside, and does
//     not take a directory or a FIFO there for a file (nor hang on it);
//     nothing is left open and no stray file is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/files/drive_a.h"

namespace {

const char kOutsideText[] = "outside the drive\n";

[[noreturn]] void broken(const std::string& rule, const uint8_t (&name)[8])
{
    std::fprintf(stderr, "drive A: rule broken for name \"%.8s\": %s\n", reinterpret_cast<const char*>(name),
                 rule.c_str());
    std::abort();
}

// A directory for the run: the drive, and beside it a file the drive must
// never reach. In the drive: a link to that file, a directory and a FIFO,
// each under a name a user can type.
struct Place {
    std::string top;
    std::string drive;
    std::string outside;

    Place()
    {
        char pattern[] = "/tmp/tavlin-drive-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        top = pattern;
        drive = top + "/drive";
        outside = top + "/outside.TXT";
        mkdir(drive.c_str(), 0755);
        mkdir((drive + "/D.TXT").c_str(), 0755);
        mkfifo((drive + "/F.TXT").c_str(), 0644);
        resetOutside();
    }

    void resetOutside() const
    {
        FILE* file = std::fopen(outside.c_str(), "w");
        std::fputs(kOutsideText, file);
        std::fclose(file);
        const std::string link = drive + "/L.TXT";
        unlink(link.c_str());
        if (symlink("../outside.TXT", link.c_str()) != 0) {
            std::perror("symlink");
            std::abort();
        }
    }

    std::set<std::string> entries(const std::string& directory) const
    {
        std::set<std::string> names;
        DIR* dir = opendir(directory.c_str());
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.insert(entry->d_name);
            }
        }
        closedir(dir);
        return names;
    }
};

bool refused(const uint8_t (&name)[8])
{
    size_t length = 8;
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
    if (length == 0) {
        return true;
    }
    for (size_t i = 0; i < length; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7E || name[i] == '/') {
            return true;
        }
    }
    const std::string typed(reinterpret_cast<const char*>(name), length);
    return typed == "." || typed == "..";
}

void checkMapping(const uint8_t (&name)[8], const std::optional<std::string>& file)
{
    if (refused(name) != !file.has_value()) {
        broken(file ? "a name the host cannot take safely was taken" : "a plain name was refused", name);
    }
    if (!file) {
        return;
    }
    const std::string& mapped = *file;
    if (mapped.size() < 5 || mapped.compare(mapped.size() - 4, 4, ".TXT") != 0) {
        broken("the file does not end in .TXT", name);
    }
    const std::string stem = mapped.substr(0, mapped.size() - 4);
    std::string typed(reinterpret_cast<const char*>(name), 8);
    typed.erase(typed.find_last_not_of(' ') + 1);
    if (stem != typed || mapped.find('/') != std::string::npos || mapped == "." || mapped == "..") {
        broken("the file is not the typed name with .TXT", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Place place;
    if (size < 9) {
        return 0;
    }
    uint8_t name[8];
    std::memcpy(name, data, 8);
    const bool load = (data[8] & 1) != 0;
    const size_t recordSize = size - 9;

    const std::optional<std::string> file = tavlin::driveAFileName(name);
    checkMapping(name, file);

    const std::set<std::string> topBefore = place.entries(place.top);
    static uint8_t transfer[16385];
    {
        tavlin::DriveA drive(place.drive.c_str());
        tavlin::FileControlBlock fcb{};
        fcb.drive = 1;
        std::memcpy(fcb.name, name, 8);
        std::memcpy(fcb.extension, "TXT", 3);
        drive.setTransferAddress(transfer);
        if (load) {
            const uint8_t opened = drive.openFile(fcb);
            if (opened == tavlin::kDosSuccess) {
                if (!file || *file == "D.TXT" || *file == "F.TXT") {
                    broken("opened what is no regular file of the drive", name);
                }
                fcb.currentRecord = 0;
                fcb.recordSize =
                    static_cast<uint16_t>(fcb.fileSize < 16383 ? (fcb.fileSize == 0 ? 1 : fcb.fileSize) : 16383);
                drive.readSequential(fcb);
                drive.closeFile(fcb);
            }
        } else {
            std::memcpy(transfer, data + 9, recordSize < sizeof transfer ? recordSize : sizeof transfer);
            const uint8_t created = drive.createFile(fcb);
            if (created == tavlin::kDosSuccess) {
                if (!file) {
                    broken("created a file under a refused name", name);
                }
                fcb.currentRecord = 0;
                fcb.recordSize = static_cast<uint16_t>(recordSize < sizeof transfer ? recordSize : sizeof transfer);
                drive.writeSequential(fcb);
                drive.closeFile(fcb);
            }
        }
        if (drive.filesInUse() != 0) {
            broken("a file still in use after its close", name);
        }
    }

    // Nothing outside the drive changed.
    if (place.entries(place.top) != topBefore) {
        broken("an entry appeared or went beside the drive", name);
    }
    FILE* outside = std::fopen(place.outside.c_str(), "r");
    char text[64] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, outside);
    std::fclose(outside);
    if (got != std::strlen(kOutsideText) || std::strcmp(text, kOutsideText) != 0) {
        broken("the file outside the drive was written through the link", name);
    }
    // A load changes nothing; a save may put a file where the FIFO was, as
    // the user asked, but cannot put one where a directory is.
    struct stat st {};
    if (lstat((place.drive + "/D.TXT").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        broken("the directory in the drive was replaced", name);
    }
    const std::string fifo = place.drive + "/F.TXT";
    if (lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        if (load) {
            broken("a load replaced the FIFO in the drive", name);
        }
        unlink(fifo.c_str());
        mkfifo(fifo.c_str(), 0644);
    }
    // In the drive: the fixtures, and at most the one file saved.
    for (const std::string& entry : place.entries(place.drive)) {
        if (entry == "D.TXT" || entry == "F.TXT" || entry == "L.TXT") {
            continue;
        }
        if (load || !file || entry != *file) {
            broken("a stray entry in the drive: " + entry, name);
        }
        unlink((place.drive + "/" + entry).c_str());
    }
    place.resetOutside();
    return 0;
}
