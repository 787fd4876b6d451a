// Drive A: of the Linux host: one directory, held open from start-up, behind
// the File Control Block services. The FCB's eight name bytes lose their
// trailing blanks and get ".TXT" (`notes   ` is notes.TXT); case is kept and
// names match exactly. Nothing outside the directory is ever created,
// changed or read: names are single components, the last component is never
// followed through a symbolic link, and a load opens regular files only.
//
// A save never destroys the old file when it fails. Create only checks that
// the name may be written; the write puts the record into a new file beside
// the old one, flushes it to the disk and renames it into place, so any
// failure is the write's and leaves the old file as it was; once the rename
// is done the save is, even where the directory's own sync then fails. Close removes
// what a failed or missing write left behind.
//
// Results are those of MS-DOS: create and open 0 or 0xFF; read 0, 1 (end of
// file, or an error), 3 (short last record, padded with zeros); write 0 or 1.
// Nothing is printed: the program reports.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>

#include "platform/dos_services.h"

namespace tavlin {

// The file in drive A:'s directory that eight FCB name bytes stand for, or
// nothing when the host refuses the name: all blanks, or a byte that is a
// control byte, '/' or above 0x7E. The result is one path component ending
// in ".TXT", so it is never "." or "..".
std::optional<std::string> driveAFileName(const uint8_t (&name)[8]);

class DriveA final : public FileServices {
public:
    // Opens `directory` (the working directory by default) and keeps it for
    // the run: a later change of directory, or a rename of this one, does
    // not move drive A:.
    explicit DriveA(const char* directory = ".");
    ~DriveA();
    DriveA(const DriveA&) = delete;
    DriveA& operator=(const DriveA&) = delete;

    // False when the directory could not be opened; every create and open
    // then fails. openError() is the errno of that failure.
    bool ready() const { return directoryFd_ >= 0; }
    int openError() const { return openError_; }

    void setTransferAddress(uint8_t* address) override;
    uint8_t createFile(FileControlBlock& fcb) override;
    uint8_t openFile(FileControlBlock& fcb) override;
    uint8_t writeSequential(FileControlBlock& fcb) override;
    uint8_t readSequential(FileControlBlock& fcb) override;
    void closeFile(FileControlBlock& fcb) override;

    // Files in use, for tests: each create or open until its close.
    size_t filesInUse() const { return files_.size(); }

private:
    struct OpenFile {
        std::string name;     // in the directory
        bool forSave = false; // made by create, else opened for reading
        int fd = -1;          // the file read, or the saved file once in place
        bool inPlace = false; // a write has renamed the new contents into place
    };

    std::optional<std::string> nameOf(const FileControlBlock& fcb) const;
    // The first write of a save: a new file beside the old, flushed, renamed.
    bool saveFirstRecord(OpenFile& file, const uint8_t* data, size_t size, uint64_t at);
    bool writeAt(int fd, const uint8_t* data, size_t size, uint64_t at);
    void forget(const FileControlBlock& fcb);

    int directoryFd_ = -1;
    int openError_ = 0;
    uint8_t* transfer_ = nullptr;
    uint32_t tempCounter_ = 0;
    std::map<const FileControlBlock*, OpenFile> files_;
};

} // namespace tavlin
